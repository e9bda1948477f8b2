// Requests that change what every program of the device shares need a handle opened for
// writing; reading ones do not.
#include "ZentrelFixture.h"

namespace {

using platform::kernel::Kernel;

class RequestAccessTest : public OpenDeviceTest {
protected:
    // The handle is kept in the fixture's handles list so it stays open for the whole test. A
    // failed open returns null, and the caller asserts on that.
    std::shared_ptr<platform::DeviceConnection> openFor(std::uint32_t access) {
        std::uint32_t s = 0;
        auto c = Kernel::transport().openWithAccess(Kernel::transport().interfaces().front().path, access, s);
        if (c) handles.push_back(c);
        return c;
    }
};

constexpr std::uint32_t kRead = platform::DeviceTransport::kGenericRead;
// A handle may hold either right, both or neither. The no-rights handle uses 0.
constexpr std::uint32_t kWrite = platform::DeviceTransport::kGenericWrite;

}  // namespace

TEST_F(RequestAccessTest, SettingsRawTransfersAndTheLatencyTestNeedWriteAccess) {
    struct Case {
        const char* name;
        std::uint32_t code;
        Bytes input;
        std::uint32_t outputLength;
        bool needsWrite;
    } cases[] = {
        {"set sample rate", IOCTL_AUDIO_SET_SAMPLE_RATE, {0x80, 0xBB, 0, 0}, 0, true},
        {"set buffer settings", IOCTL_AUDIO_SET_BUFFER_SETTINGS, Bytes(12, 0), 0, true},
        {"reset counters", IOCTL_AUDIO_RESET_COUNTERS, {}, 0, true},
        {"register client", zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x900), Bytes(16, 0), 0, true},
        {"map buffer", zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x920), Bytes(12, 0), 0, true},
        {"control transfer", IOCTL_USB_CONTROL_TRANSFER, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0, 0, 0, 0, 2, 0}, 2, true},
        {"send command", IOCTL_USB_SEND_COMMAND, {11, 1}, 0, true},
        {"send MIDI", IOCTL_USB_SEND_MIDI, {0, 1, 0xF8}, 0, true},
        {"inject MIDI", IOCTL_USB_INJECT_MIDI, {0, 1, 0xF8}, 0, true},
        {"latency test start", IOCTL_DPC_LATENCY_START, {}, 0, true},
        {"latency test stop", IOCTL_DPC_LATENCY_STOP, {}, 0, true},
        {"latency test reset", IOCTL_DPC_LATENCY_RESET, {}, 0, true},
        {"status", IOCTL_AUDIO_GET_STATUS, {}, 28, false},
        {"channel info", IOCTL_AUDIO_GET_CHANNEL_INFO, {}, 32, false},
        {"driver version", IOCTL_USB_GET_DRIVER_VERSION, {}, 12, false},
        {"device descriptor", IOCTL_USB_GET_DESCRIPTOR, {0, 0, 0, 0, 1, 0, 0, 0}, 18, false},
        {"device info", IOCTL_USB_GET_DEVICE_INFO, {}, 420, false},
        {"latency read", IOCTL_DPC_LATENCY_READ, {}, 40, false},
        {"queue limit", IOCTL_USB_SET_EVENT_QUEUE_LIMIT, {1, 0, 0, 0}, 0, false},
    };
    auto readOnly = openFor(kRead);
    auto noRights = openFor(0);
    auto readWrite = openFor(kRead | kWrite);
    ASSERT_TRUE(readOnly && noRights && readWrite);
    // Each case goes to the read-only and no-rights handles, which must be denied exactly when
    // needsWrite is set, and then to the writer, which is never denied. advanceMs(5) lets the
    // request complete before done is checked.
    for (const Case& c : cases) {
        for (auto* h : {readOnly.get(), noRights.get()}) {
            auto r = control(*h, c.code, c.input, c.outputLength);
            advanceMs(5);
            ASSERT_TRUE(r->done) << c.name;
            if (c.needsWrite)
                EXPECT_EQ(r->status, status(STATUS_ACCESS_DENIED)) << c.name;
            else
                EXPECT_NE(r->status, status(STATUS_ACCESS_DENIED)) << c.name;
        }
        auto r = control(*readWrite, c.code, c.input, c.outputLength);
        advanceMs(5);
        EXPECT_NE(r->status, status(STATUS_ACCESS_DENIED)) << c.name << " on a handle opened for writing";
    }
    // This stops the latency test that the writer's start case left running.
    control(*readWrite, IOCTL_DPC_LATENCY_STOP);
    EXPECT_EQ(control(*readOnly, IOCTL_USB_GET_DRIVER_VERSION, {}, 12)->status, 0u);
    // The denied sends and injects put nothing on the device's MIDI output. Only the writer's send
    // did.
    EXPECT_TRUE(z->midiOut().size() == 1u) << "only the writer's MIDI went out";
}

TEST_F(RequestAccessTest, WriteAccessAloneIsEnough) {
    // The handle has write rights alone, and sending MIDI still succeeds.
    auto writeOnly = openFor(kWrite);
    ASSERT_TRUE(writeOnly);
    EXPECT_EQ(control(*writeOnly, IOCTL_USB_SEND_MIDI, {0, 1, 0xF8})->status, 0u);
}
