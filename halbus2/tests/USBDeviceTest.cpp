// An opened Zentrel: identity and driver version from the driver, requests with time-outs, an
// abort event, cancellation, and requests on a closed or lost device.
#include "DriverFixture.h"

#include "QV/GP/Log.h"
#include "QV/Halbus2/FX2Device.h"
#include "QV/Halbus2/ThreadOverlappedMap.h"
#include "QV/Halbus2/USBDevice.h"

#include <thread>

using namespace QV::Halbus2;
using namespace halbus2test;

namespace {

// Clock ticks in one millisecond, so durations read as 800 * kMs.
constexpr platform::Ticks kMs = platform::kTicksPerMillisecond;

// One Zentrel is plugged per test and its number kept for detach; open() builds the device on its
// path.
class USBDeviceTest : public DriverTest {
protected:
    // Exactly one interface path must be listed, which makes it the one of the Zentrel just
    // attached.
    void SetUp() override {
        DriverTest::SetUp();
        if (HasFatalFailure()) return;  // no driver to attach to
        zentrel = attach();
        auto paths = listedPaths();
        ASSERT_EQ(paths.size(), 1u);
        path = paths[0];
    }
    // Dropping the device closes its handle before teardown continues.
    void beforeTeardown() override { device.reset(); }
    // Opens a device of the kind, and expects it to open.
    template <class T = FX2Device>
    void open() {
        device = std::make_unique<T>();
        ASSERT_TRUE(device->open(path));
    }
    int zentrel = 0;
    std::u16string path;
    std::unique_ptr<USBDevice> device;
};

// Besides the identity, each open sends the features command once: 2 input bytes, the first 1, and
// 15 bytes of output expected. Closing clears the path, and reopening sends the command again,
// making 2 in all.
TEST_P(USBDeviceTest, OpenReadsTheIdentityAndTheDeviceFeatures) {
    open();
    EXPECT_TRUE(device->isOpen());
    EXPECT_EQ(device->path(), path);
    const USBDeviceInfo& info = device->deviceInfo();
    EXPECT_EQ(info.vendorId, ZT1_USB_VENDOR_ID);
    EXPECT_EQ(info.productId, ZT1_USB_PRODUCT_ID);
    EXPECT_EQ(info.release, 0x0018);
    EXPECT_FALSE(info.product.empty());
    EXPECT_FALSE(info.manufacturer.empty());

    // The features command goes out once per open, with a 15-byte output.
    auto sent = engine.sentWith(IOCTL_USB_SEND_COMMAND);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input.size(), 2u);
    EXPECT_EQ(sent[0].input[0], 1);
    EXPECT_EQ(sent[0].outputLength, 15u);
    // The feature record takes its bytes from the reply.
    const FX2Device::tFeatures& f = static_cast<FX2Device&>(*device).features();
    EXPECT_EQ(f.version, 4);
    EXPECT_EQ(f.b8, 10);
    EXPECT_EQ(f.b9, 20);
    EXPECT_EQ(f.b11, 40);
    EXPECT_EQ(f.fixed5, 5);
    device->close();
    EXPECT_FALSE(device->isOpen());
    EXPECT_TRUE(device->path().empty());
    ASSERT_TRUE(device->open(path));
    EXPECT_EQ(engine.sentWith(IOCTL_USB_SEND_COMMAND).size(), 2u);
}

// The object asks the driver for its version only once: after close and reopen the string comes
// from what the object kept, so one request in total.
TEST_P(USBDeviceTest, TheDriverVersionIsReadOncePerDeviceObject) {
    open();
    QV::GP::String version;
    ASSERT_TRUE(device->getDriverVersionString(version));
    EXPECT_EQ(version, u"3.1.0");
    device->close();
    ASSERT_TRUE(device->open(path));
    QV::GP::String again;
    ASSERT_TRUE(device->getDriverVersionString(again));
    EXPECT_EQ(again, u"3.1.0");
    EXPECT_EQ(engine.sentWith(IOCTL_USB_GET_DRIVER_VERSION).size(), 1u);
}

// A path with no device fails at the handle; a 17-byte descriptor reply lets the handle open but
// fails the identity. The handle is then closed, so a request answers ERROR_INVALID_HANDLE.
TEST_P(USBDeviceTest, OpenFailsWithoutHandleOrIdentity) {
    USBDevice plain;
    EXPECT_FALSE(plain.open(u"\\\\?\\usb#vid_0000&pid_0000#none#{f7c134df-3b50-47d8-bbac-269099dccc7c}"));
    EXPECT_FALSE(plain.isOpen());
    // A descriptor of 17 bytes is no identity; the handle is closed again.
    engine.answerBytes(IOCTL_USB_GET_DESCRIPTOR, Bytes(17, 1));
    FX2Device fx2;
    EXPECT_FALSE(fx2.open(path));
    EXPECT_FALSE(fx2.isOpen());
    EXPECT_EQ(fx2.deviceIoControl(IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A timeout of 0 is waited as 500 ms and 1000 as itself, checked on the clock and in the logged
// line. The listed channel lets the time-out messages reach the debug output; the mode is reset
// afterwards.
TEST_P(USBDeviceTest, ARequestThatStaysPendingTimesOutAndIsCancelled) {
    QV::GP::Log::setMode(QV::GP::Log::eListed);
    QV::GP::Log::addChannel("Halbus.USBDevice");
    platform::testing::clearDebugOutput();
    open();
    struct Case {
        DWORD timeout;
        platform::Ticks waited;
    } cases[] = {{0, 500 * kMs}, {1000, 1000 * kMs}};
    for (const Case& c : cases) {
        std::uint8_t event[64];
        DWORD bytes = 0;
        const platform::Ticks start = platform::Clock::now();
        // No event is queued, so the driver keeps the read in its queue.
        EXPECT_EQ(device->deviceIoControl(IOCTL_USB_READ_EVENT, nullptr, 0, event, sizeof event, &bytes, c.timeout,
                                          nullptr),
                  static_cast<DWORD>(WAIT_TIMEOUT));
        expectElapsed(start, c.waited);
    }
    const std::u16string log = platform::testing::debugOutput();
    EXPECT_NE(log.find(u"deviceIoControl timed out after 500 ms)"), std::u16string::npos);
    EXPECT_NE(log.find(u"deviceIoControl timed out after 1000 ms)"), std::u16string::npos);
    QV::GP::Log::clearChannels();
    QV::GP::Log::setMode(QV::GP::Log::eAlwaysOnOnly);
    // The cancelled reads are gone: the handle still serves requests.
    std::uint8_t block[kDriverVersionBlockSize];
    DWORD bytes = 0;
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, block, sizeof block, &bytes, 0, nullptr),
              0u);
    EXPECT_EQ(bytes, kDriverVersionBlockSize);
}

// The abort event is manual-reset and already set, so even an INFINITE read returns
// ERROR_CANCELLED with no time elapsed, and this cancel logs no "timed out".
TEST_P(USBDeviceTest, AnAbortEventCancelsWithoutLogging) {
    QV::GP::Log::setMode(QV::GP::Log::eListed);
    QV::GP::Log::addChannel("Halbus.USBDevice");
    platform::testing::clearDebugOutput();
    open();
    HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::uint8_t event[64];
    const platform::Ticks start = platform::Clock::now();
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_READ_EVENT, nullptr, 0, event, sizeof event, nullptr, INFINITE, &abort),
              static_cast<DWORD>(ERROR_CANCELLED));
    expectElapsed(start, 0);
    EXPECT_EQ(platform::testing::debugOutput().find(u"timed out"), std::u16string::npos);
    CloseHandle(abort);
    QV::GP::Log::clearChannels();
    QV::GP::Log::setMode(QV::GP::Log::eAlwaysOnOnly);
}

// The call still waits for a request the driver cannot cancel: it returns WAIT_TIMEOUT only at 800
// ms, not the 500 ms of timeout 0, so the caller's buffer is never written after the return.
TEST_P(USBDeviceTest, ACancelledRequestHasEndedWhenTheCallReturns) {
    open();
    // The driver is processing this request and cannot cancel it; it ends after 800 ms.
    engine.late[IOCTL_USB_GET_DEVICE_INFO] = 800 * kMs;
    char output[8] = {};
    DWORD bytes = 0;
    const platform::Ticks start = platform::Clock::now();
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_GET_DEVICE_INFO, nullptr, 0, output, sizeof output, &bytes, 0, nullptr),
              static_cast<DWORD>(WAIT_TIMEOUT));
    expectElapsed(start, 800 * kMs);
    // What the late completion wrote is in place now, and nothing writes afterwards.
    EXPECT_EQ(std::string(output, 4), "LATE");
    std::memset(output, 0, sizeof output);
    // Another second passes after the buffer is cleared; it stays zero.
    elapse(1000 * kMs);
    EXPECT_EQ(output[0], 0);
}

// A STATUS_UNSUCCESSFUL completion becomes ERROR_GEN_FAILURE, except for IOCTL_USB_INJECT_MIDI,
// where it is returned as 0.
TEST_P(USBDeviceTest, GeneralFailureCountsAsSuccessOnlyForInjectedMidi) {
    open();
    engine.answerEmpty(IOCTL_USB_INJECT_MIDI, 0xC0000001);  // STATUS_UNSUCCESSFUL
    engine.answerEmpty(IOCTL_USB_SEND_MIDI, 0xC0000001);
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_INJECT_MIDI, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_SEND_MIDI, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// Once the Zentrel is unplugged the open handle gets ERROR_BAD_COMMAND with no wait; after close
// the same call gets ERROR_INVALID_HANDLE.
TEST_P(USBDeviceTest, RequestsOnALostDeviceFailAtOnce) {
    open();
    detach(zentrel);
    std::uint8_t block[kDriverVersionBlockSize];
    const platform::Ticks start = platform::Clock::now();
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, block, sizeof block, nullptr, 0,
                                      nullptr),
              static_cast<DWORD>(ERROR_BAD_COMMAND));
    expectElapsed(start, 0);
    device->close();
    EXPECT_EQ(device->deviceIoControl(IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, block, sizeof block, nullptr, 0,
                                      nullptr),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// With eCreateSecond only the second event is created, and it is the second record's hEvent. get
// returns the same slots for the same thread id and new ones for another thread, two entries after
// one more thread.
TEST_P(USBDeviceTest, EachThreadHasItsOwnOverlappedRecord) {
    ThreadOverlappedMap map(ThreadOverlappedMap::eCreateSecond);
    ThreadOverlappedSlots& mine = map.get(GetCurrentThreadId());
    EXPECT_EQ(mine.firstEvent, nullptr);
    ASSERT_NE(mine.secondEvent, nullptr);
    EXPECT_EQ(mine.second.hEvent, mine.secondEvent);
    EXPECT_EQ(&map.get(GetCurrentThreadId()), &mine);
    HANDLE other = nullptr;
    std::thread([&] { other = map.get(GetCurrentThreadId()).secondEvent; }).join();
    EXPECT_NE(other, mine.secondEvent);
    EXPECT_EQ(map.size(), 2u);

    // Requests from two threads at once on one device.
    open();
    // Another thread's request on the same open device runs on its own slots.
    std::thread([&] {
        QV::GP::String version;
        EXPECT_TRUE(device->getDriverVersionString(version));
    }).join();
}

ZT_TEST_DRIVER_PLACES(USBDeviceTest);

}  // namespace
