/*
 * The FX2 device kind: open asks the driver for a feature block and copies its bytes into the
 * owner's features, and the read thread then waits for events without a time-out, handing each to
 * the owner's callback for its type byte. Reads start in batched form and fall back to single
 * events once the driver refuses batches. A stop request ends a pending read through the abort
 * event.
 */
#include "QV/Halbus2/FX2Device.h"

#include "QV/GP/StopWatch.h"
#include "TimeStamp.h"
#include "USBDeviceOSImpl.h"

#include "zt1usb.h"

#include <cstring>

namespace QV::Halbus2 {
namespace {

constexpr DWORD kReadFeatures = 1;
constexpr DWORD kFeatureReplySize = 15;
constexpr DWORD kEventBufferSize = 1024;
constexpr DWORD kDriverNotReady = 0xE0000050;
constexpr DWORD kNoBatchedReads = 0xE0000035;
constexpr std::size_t kEventE0Length = 69;

}  // namespace

class FX2Device::OSImpl : public USBDevice::OSImpl {
public:
    explicit OSImpl(FX2Device* owner) : USBDevice::OSImpl(owner), fx2_(owner) {}
    ~OSImpl() override { stopThread(); }

    bool open(const GP::String& path) override {
        if (!USBDevice::OSImpl::open(path)) return false;
        // Command kReadFeatures with a zero argument; bytes 3 to 13 of the reply become the
        // features, byte 3 the version.
        std::uint8_t command[2] = {kReadFeatures, 0};
        std::uint8_t reply[kFeatureReplySize] = {};
        if (deviceIoControl(IOCTL_USB_SEND_COMMAND, command, sizeof command, reply, sizeof reply, nullptr, 0,
                            nullptr) == 0) {
            tFeatures& f = fx2_->features_;
            f.version = reply[3];
            f.b4 = reply[4];
            f.b5 = reply[5];
            f.b6 = reply[6];
            f.b7 = reply[7];
            f.b9 = reply[9];
            f.b8 = reply[8];
            f.b11 = reply[11];
            f.b10 = reply[10];
            f.b13 = reply[13];
            f.b12 = reply[12];
        }
        // When the request fails, the features are left unwritten.
        return true;  // the features are a bonus; the device is open either way
    }

    void run() override {
        bool batched = true;
        std::uint8_t buffer[kEventBufferSize];
        while (!stopRequested()) {
            DWORD bytes = 0;
            // INFINITE is nonzero, so deviceIoControl does not replace it by its 500 ms default; a
            // waiting read ends only with data, an error, or the abort event set by stopThread,
            // after which stopRequested ends the loop.
            const DWORD answer = deviceIoControl(batched ? IOCTL_USB_READ_EVENTS : IOCTL_USB_READ_EVENT, nullptr, 0,
                                                 buffer, sizeof buffer, &bytes, INFINITE, abortEvent());
            if (answer == 0) {
                if (batched)
                    dispatchBatch(buffer, bytes);
                else
                    dispatch(buffer, bytes, GP::PerformanceCounter::now());
            } else if (answer == ERROR_BAD_COMMAND || answer == ERROR_OPERATION_ABORTED || answer == kDriverNotReady) {
                // Driver not ready or the request refused: wait half a second before asking again.
                GP::sleep(500);
            } else if (answer == kNoBatchedReads && batched) {
                // Once switched, the loop stays with single events until it ends.
                batched = false;
            }
        }
        // stopThread waits on this before it closes the thread handle.
        finished_.set();
    }

    // A count, then records of {32-bit length n, 64-bit stamp, n bytes}, as far as bytes reach.
    void dispatchBatch(const std::uint8_t* reply, DWORD bytes) {
        if (bytes < 4) return;
        std::uint32_t count;
        std::memcpy(&count, reply, 4);
        std::size_t at = 4;
        for (std::uint32_t i = 0; i < count && at + 12 <= bytes; ++i) {
            std::uint32_t length;
            std::int64_t stamp;
            std::memcpy(&length, reply + at, 4);
            std::memcpy(&stamp, reply + at + 4, 8);
            at += 12;
            if (length > bytes - at) break;
            dispatch(reply + at, length, stamp);
            at += length;
        }
    }

    void dispatch(const std::uint8_t* event, std::size_t length, std::int64_t stamp) {
        if (length == 0) return;
        const std::uint64_t ns = DETAIL::toNanoseconds(stamp);
        // The first byte is the event type; callbacks get only what follows it, so size is length
        // minus 1.
        const std::uint8_t* data = event + 1;
        const std::size_t size = length - 1;
        switch (event[0]) {
        case 3:
            if (fx2_->onEvent3) fx2_->onEvent3(data, size, ns);
            break;
        case 4:
            if (fx2_->onEvent4) fx2_->onEvent4(data, size, ns);
            break;
        case 2:
            if (fx2_->onEvent2) fx2_->onEvent2(data, size, ns);
            break;
        case 0xE0:
            // Only an event of exactly 69 bytes, 68 after the type byte, reaches onEventE0; others
            // are dropped.
            if (length == kEventE0Length && fx2_->onEventE0) fx2_->onEventE0(data, size, ns);
            break;
        case 6:
        case 7:
            // Type 6 is reported with 1 and type 7 with 2.
            if (fx2_->onMidi) fx2_->onMidi(event[0] == 6 ? 1 : 2, data, size, ns, true);
            break;
        default: break;
        }
    }

private:
    FX2Device* fx2_;
};

FX2Device::FX2Device() : USBDevice(new OSImpl(this), USBDeviceFilter::FX2) {}

FX2Device::~FX2Device() = default;

}  // namespace QV::Halbus2
