#include "KernelFixture.h"

#include <cstring>

using platform::Clock;

namespace {

struct Read {
    std::vector<std::uint8_t> bytes;
    KIRQL irql;
};
std::vector<Read> reads;
void onRead(WDFUSBPIPE, WDFMEMORY memory, size_t n, WDFCONTEXT) {
    auto* b = static_cast<std::uint8_t*>(WdfMemoryGetBuffer(memory, nullptr));
    reads.push_back({std::vector<std::uint8_t>(b, b + n), KeGetCurrentIrql()});
}

std::vector<NTSTATUS> completions;
void onSent(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT) {
    completions.push_back(params->IoStatus.Status);
    WdfObjectDelete(request);
}

// Prepares the scripted device's USB target as a driver's prepare hardware would.
class UsbTargetTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        reads.clear();
        completions.clear();
        hooks().prepareHardware = [this] {
            NTSTATUS s = WdfUsbTargetDeviceCreate(hooks().device, WDF_NO_OBJECT_ATTRIBUTES, &usb);
            if (!NT_SUCCESS(s)) return s;
            WDF_USB_DEVICE_SELECT_CONFIG_PARAMS select;
            WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&select);
            s = WdfUsbTargetDeviceSelectConfig(usb, WDF_NO_OBJECT_ATTRIBUTES, &select);
            if (!NT_SUCCESS(s)) return s;
            pipes = select.Types.SingleInterface.NumberConfiguredPipes;
            WDF_USB_PIPE_INFORMATION info;
            WDF_USB_PIPE_INFORMATION_INIT(&info);
            in = WdfUsbInterfaceGetConfiguredPipe(select.Types.SingleInterface.ConfiguredUsbInterface, 0, &info);
            inInfo = info;
            out = WdfUsbInterfaceGetConfiguredPipe(select.Types.SingleInterface.ConfiguredUsbInterface, 1, nullptr);
            WDF_USB_CONTINUOUS_READER_CONFIG reader;
            WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&reader, onRead, nullptr, info.MaximumPacketSize);
            reader.NumPendingReads = 1;
            return WdfUsbTargetPipeConfigContinuousReader(in, &reader);
        };
        attach();
    }

    WDFREQUEST writeRequest(std::vector<std::uint8_t> data) {
        WDFREQUEST request;
        EXPECT_EQ(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, nullptr, &request), STATUS_SUCCESS);
        WDF_OBJECT_ATTRIBUTES a;
        WDF_OBJECT_ATTRIBUTES_INIT(&a);
        a.ParentObject = request;
        WDFMEMORY memory;
        PVOID buffer;
        EXPECT_EQ(WdfMemoryCreate(&a, NonPagedPool, 'tseT', data.size(), &memory, &buffer), STATUS_SUCCESS);
        std::memcpy(buffer, data.data(), data.size());
        EXPECT_EQ(WdfUsbTargetPipeFormatRequestForWrite(out, request, memory, nullptr), STATUS_SUCCESS);
        WdfRequestSetCompletionRoutine(request, onSent, nullptr);
        return request;
    }

    WDFUSBDEVICE usb = nullptr;
    WDFUSBPIPE in = nullptr, out = nullptr;
    WDF_USB_PIPE_INFORMATION inInfo{};
    int pipes = 0;
};

}  // namespace

TEST_F(UsbTargetTest, SelectingTheSingleInterfaceConfiguresItsPipes) {
    EXPECT_EQ(pipes, 2);
    EXPECT_EQ(inInfo.EndpointAddress, 0x81);
    EXPECT_EQ(inInfo.PipeType, WdfUsbPipeTypeBulk);
    EXPECT_EQ(inInfo.MaximumPacketSize, 512u);
    ASSERT_EQ(port->controls.size(), 1u);
    EXPECT_EQ(port->controls[0].bRequest, USB_REQUEST_SET_CONFIGURATION);
    USHORT size = 0;
    EXPECT_EQ(WdfUsbTargetDeviceRetrieveConfigDescriptor(usb, nullptr, &size), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 32);
}

TEST_F(UsbTargetTest, TheContinuousReaderDeliversEachPacketAtDispatchLevelWhileItsTargetRuns) {
    port->pushIn({1, 2});
    Clock::advance(platform::kTicksPerMillisecond);
    EXPECT_TRUE(reads.empty()) << "the reader starts with its target";
    ASSERT_EQ(WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(in)), STATUS_SUCCESS);
    port->pushIn({3});
    Clock::advance(platform::kTicksPerMillisecond);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].bytes, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(reads[1].bytes, (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(reads[1].irql, DISPATCH_LEVEL);
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(in), WdfIoTargetCancelSentIo);
    port->pushIn({4});
    Clock::advance(platform::kTicksPerMillisecond);
    EXPECT_EQ(reads.size(), 2u);
}

// A failed read is reset and read again at passive level. A stop and start of the target while
// that reset runs (as a driver restarting its pipe does) starts the reader anew with every
// buffer: the reset must not send the same buffer a second time, or two reads fill it at once.
TEST_F(UsbTargetTest, AResetPendingAcrossARestartOfTheReaderDoesNotReadIntoItsBufferTwice) {
    WDFIOTARGET target = WdfUsbTargetPipeGetIoTarget(in);
    ASSERT_EQ(WdfIoTargetStart(target), STATUS_SUCCESS);
    port->failIn(USBD_STATUS_STALL_PID);
    // The read ends a micro-frame (1250 ticks) from now, and its reset's control transfer
    // another micro-frame later: restart the target between the two.
    Clock::schedule(Clock::now() + 1875, [target] {
        WdfIoTargetStop(target, WdfIoTargetCancelSentIo);
        WdfIoTargetStart(target);
    });
    Clock::advance(platform::kTicksPerMillisecond);
    ASSERT_EQ(port->controls.back().bRequest, USB_REQUEST_CLEAR_FEATURE) << "the failed read's pipe was reset";
    port->pushIn({1});
    port->pushIn({2});
    Clock::advance(platform::kTicksPerMillisecond);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].bytes, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(reads[1].bytes, (std::vector<std::uint8_t>{2}));
    WdfIoTargetStop(target, WdfIoTargetCancelSentIo);
}

TEST_F(UsbTargetTest, SendRunsTheCompletionRoutineAndATimeOutCancelsTheTransfer) {
    WdfRequestSend(writeRequest({7, 1}), WdfUsbTargetPipeGetIoTarget(out), WDF_NO_SEND_OPTIONS);
    port->silent = true;
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));
    WdfRequestSend(writeRequest({7, 2}), WdfUsbTargetPipeGetIoTarget(out), &options);
    Clock::advance(2 * platform::kTicksPerSecond);
    EXPECT_EQ(completions, (std::vector<NTSTATUS>{STATUS_SUCCESS, STATUS_IO_TIMEOUT}));
    EXPECT_EQ(port->written, (std::vector<std::vector<std::uint8_t>>{{7, 1}}));
}

TEST_F(UsbTargetTest, StoppingATargetCancelsAndWaitsForSentRequests) {
    port->silent = true;
    WdfRequestSend(writeRequest({1}), WdfUsbTargetPipeGetIoTarget(out), WDF_NO_SEND_OPTIONS);
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(out), WdfIoTargetCancelSentIo);
    EXPECT_EQ(completions, (std::vector<NTSTATUS>{STATUS_CANCELLED})) << "the routine ran before the stop returned";
    WDFREQUEST refused = writeRequest({2});
    EXPECT_FALSE(WdfRequestSend(refused, WdfUsbTargetPipeGetIoTarget(out), WDF_NO_SEND_OPTIONS));
    EXPECT_EQ(WdfRequestGetStatus(refused), STATUS_INVALID_DEVICE_STATE);
    WdfObjectDelete(refused);
}

TEST_F(UsbTargetTest, SynchronousWritesTimeOutAndAreRefusedAtDispatchLevel) {
    port->silent = true;
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));
    std::uint8_t byte = 5;
    WDF_MEMORY_DESCRIPTOR d;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&d, &byte, 1);
    const platform::Ticks t0 = Clock::now();
    EXPECT_EQ(WdfUsbTargetPipeWriteSynchronously(out, nullptr, &options, &d, nullptr), STATUS_IO_TIMEOUT);
    EXPECT_EQ(Clock::now(), t0 + platform::kTicksPerSecond);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_DEATH(WdfUsbTargetPipeWriteSynchronously(out, nullptr, &options, &d, nullptr),
                 "WdfUsbTargetPipeWriteSynchronously called at IRQL 2");
    KeLowerIrql(old);
}

TEST_F(UsbTargetTest, ControlTransfersLongerThanTheSetupPacketCanSayAreRefused) {
    std::vector<std::uint8_t> data(0x10000);
    WDF_USB_CONTROL_SETUP_PACKET setup{};
    setup.Packet.bm.Byte = 0x40;  // vendor, host to device
    setup.Packet.bRequest = 0xA0;
    ULONG transferred = 1;
    const std::size_t before = port->controls.size();
    for (std::size_t length : {std::size_t{0x10000}, std::size_t{0xFFFF}}) {
        WDF_MEMORY_DESCRIPTOR memory;
        WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, data.data(), static_cast<ULONG>(length));
        const NTSTATUS status = WdfUsbTargetDeviceSendControlTransferSynchronously(usb, nullptr, nullptr, &setup,
                                                                                  &memory, &transferred);
        if (length > 0xFFFF) {
            EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(transferred, 0u);
            EXPECT_EQ(port->controls.size(), before) << "nothing with a wrapped length reaches the bus";
        } else {
            EXPECT_EQ(status, STATUS_SUCCESS);
            ASSERT_EQ(port->controls.size(), before + 1);
            EXPECT_EQ(port->controls.back().wLength, 0xFFFF);
        }
    }
}
