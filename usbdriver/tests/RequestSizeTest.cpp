// Every USB-layer request against buffers of no bytes, one byte short of its record, exactly
// its record, one byte more and far more, with guard bytes around the caller's output: the
// driver writes only what it reports, never outside the buffer.
#include "KernelStreamingDriver.h"
#include "ZentrelFixture.h"

#include <functional>

namespace {

constexpr std::uint32_t kLarge = 64 * 1024;
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;

struct tOutcome {
    NTSTATUS status;
    std::uint32_t bytes;
};

struct tSizeCase {
    const char* name;
    std::uint32_t code;
    bool sizesInput;    // else the output length varies
    std::uint32_t min;  // the record the request needs
    std::function<Bytes(std::uint32_t n)> input;
    std::function<std::uint32_t(std::uint32_t n)> outputLength;
    std::function<tOutcome(std::uint32_t n)> expected;
};

// The record cut or padded with zeros to n bytes.
std::function<Bytes(std::uint32_t)> sized(Bytes record) {
    return [record](std::uint32_t n) {
        Bytes b(record);
        b.resize(n, 0);
        return b;
    };
}
std::function<Bytes(std::uint32_t)> fixed(Bytes record) {
    return [record](std::uint32_t) { return record; };
}
std::function<std::uint32_t(std::uint32_t)> outputOf(std::uint32_t length) {
    return [length](std::uint32_t) { return length; };
}
std::function<std::uint32_t(std::uint32_t)> outputIsN() {
    return [](std::uint32_t n) { return n; };
}
// Below the record: `shortStatus`; from the record on: `status` with `bytes` (or n, when less).
std::function<tOutcome(std::uint32_t)> needs(std::uint32_t min, NTSTATUS shortStatus, NTSTATUS status,
                                             std::uint32_t bytes) {
    return [=](std::uint32_t n) { return n < min ? tOutcome{shortStatus, 0} : tOutcome{status, bytes}; };
}
std::function<tOutcome(std::uint32_t)> always(NTSTATUS status) {
    return [=](std::uint32_t) { return tOutcome{status, 0}; };
}
// Output requests that return what fits: nothing fails, the record is cut at the buffer's end.
std::function<tOutcome(std::uint32_t)> cutTo(std::uint32_t record) {
    return [=](std::uint32_t n) { return tOutcome{STATUS_SUCCESS, n < record ? n : record}; };
}

class RequestSizeTest : public OpenDeviceTest {
protected:
    // Sends with the output inside guard bytes and checks them once the request completed.
    tOutcome sendGuarded(std::uint32_t code, const Bytes& input, std::uint32_t outputLength, const char* what) {
        Bytes buffer(outputLength + 2 * kGuard, kGuardByte);
        const Bytes sent = input;
        std::atomic<bool> done{false};
        tOutcome outcome{};
        handle->control(code, input.data(), static_cast<std::uint32_t>(input.size()), buffer.data() + kGuard,
                        outputLength, [&](std::uint32_t status, std::uint32_t bytes) {
                            outcome = {NTSTATUS(status), bytes};
                            done = true;
                        });
        advanceMs(5);
        EXPECT_TRUE(done) << what;
        EXPECT_LE(outcome.bytes, outputLength) << what;
        for (std::size_t i = 0; i < kGuard; ++i) {
            EXPECT_EQ(buffer[i], kGuardByte) << what << ": guard before the output, byte " << i;
            EXPECT_EQ(buffer[kGuard + outputLength + i], kGuardByte) << what << ": guard after the output, byte " << i;
        }
        for (std::size_t i = outcome.bytes; i < outputLength; ++i)
            if (buffer[kGuard + i] != kGuardByte) {
                ADD_FAILURE() << what << ": output byte " << i << " written beyond the reported " << outcome.bytes;
                break;
            }
        EXPECT_EQ(input, sent) << what << ": the input is the caller's";
        return outcome;
    }

    // One event of code 3 with four data bytes waits in the handle's queue.
    void queueEvent() {
        control(*handle, IOCTL_USB_SET_EVENT_QUEUE_LIMIT, {1, 0, 0, 0});
        z->sendPacket({3, 1, 2, 3, 4});
        advanceMs(5);
    }
};

}  // namespace

TEST_F(RequestSizeTest, EveryUsbLayerRequestTakesItsRecordAndWritesNoMore) {
    KernelStreamingDriver ks;
    ASSERT_TRUE(ks.load(bus->deviceId(*z)));
    ks.connect();  // so that injected MIDI has a receiver
    const Bytes deviceDescriptorRequest = {0, 0, 0, 0, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, 0};
    const Bytes vendorIn = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0xB0, 0, 0, 0, 0, 2, 0};  // 2 bytes from the device
    const tSizeCase cases[] = {
        {"descriptor request", IOCTL_USB_GET_DESCRIPTOR, true, 8, sized(deviceDescriptorRequest), outputOf(18),
         needs(8, STATUS_BUFFER_TOO_SMALL, STATUS_SUCCESS, 18)},
        {"descriptor output", IOCTL_USB_GET_DESCRIPTOR, false, 18, fixed(deviceDescriptorRequest), outputIsN(),
         [](std::uint32_t n) { return n == 0 ? tOutcome{STATUS_BUFFER_TOO_SMALL, 0} : cutTo(18)(n); }},
        {"queue limit", IOCTL_USB_SET_EVENT_QUEUE_LIMIT, true, 4, sized({5, 0, 0, 0}), outputOf(0),
         needs(4, STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 0)},
        {"bare event read", IOCTL_USB_READ_EVENT, false, 5, fixed({}), outputIsN(), cutTo(5)},
        {"time-stamped event read", IOCTL_USB_READ_EVENTS, false, 21, fixed({}), outputIsN(), cutTo(21)},
        {"cancel event reads", IOCTL_USB_CANCEL_EVENT_READS, true, 0, sized({}), outputOf(0), always(STATUS_SUCCESS)},
        {"control transfer", IOCTL_USB_CONTROL_TRANSFER, true, 16, sized(vendorIn), outputOf(2),
         needs(16, STATUS_BUFFER_TOO_SMALL, STATUS_UNSUCCESSFUL, 0)},  // the device stalls vendor request 0xB0
        {"control transfer output", IOCTL_USB_CONTROL_TRANSFER, false, 2, fixed(vendorIn), outputIsN(),
         needs(2, STATUS_BUFFER_TOO_SMALL, STATUS_UNSUCCESSFUL, 0)},
        {"send command", IOCTL_USB_SEND_COMMAND, true, 1, sized({11}), outputOf(0),
         needs(1, STATUS_BUFFER_TOO_SMALL, STATUS_SUCCESS, 0)},
        {"rejected", IOCTL_USB_REJECTED, true, 1, sized({}), outputOf(4), always(STATUS_INVALID_DEVICE_REQUEST)},
        {"send MIDI", IOCTL_USB_SEND_MIDI, true, 3, sized({0, 1, 0xF8}), outputOf(0),
         needs(3, STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 0)},
        {"inject MIDI", IOCTL_USB_INJECT_MIDI, true, 2, sized({0, 0}), outputOf(0),
         needs(2, STATUS_INVALID_PARAMETER, STATUS_SUCCESS, 0)},
        {"read packets", IOCTL_USB_READ_PACKETS, false, 1, fixed({}), outputIsN(),
         always(STATUS_INVALID_DEVICE_REQUEST)},
        {"driver version", IOCTL_USB_GET_DRIVER_VERSION, false, 12, fixed({}), outputIsN(),
         needs(12, STATUS_BUFFER_TOO_SMALL, STATUS_SUCCESS, 12)},
        {"reserved word", IOCTL_USB_GET_RESERVED_WORD, false, 4, fixed({}), outputIsN(),
         needs(4, STATUS_BUFFER_TOO_SMALL, STATUS_SUCCESS, 4)},
        {"device info", IOCTL_USB_GET_DEVICE_INFO, false, 420, fixed({}), outputIsN(),
         needs(420, STATUS_BUFFER_TOO_SMALL, STATUS_SUCCESS, 420)},
    };
    for (const tSizeCase& c : cases) {
        std::vector<std::uint32_t> sizes = {0, c.min, c.min + 1, kLarge};
        if (c.min > 0) sizes.insert(sizes.begin() + 1, c.min - 1);
        for (std::uint32_t n : sizes) {
            const std::string what = std::string(c.name) + " with " + std::to_string(n) + " bytes";
            if (c.code == IOCTL_USB_READ_EVENT || c.code == IOCTL_USB_READ_EVENTS) queueEvent();
            const Bytes input = c.input(n);
            const tOutcome got = sendGuarded(c.code, input, c.outputLength(n), what.c_str());
            const tOutcome want = c.expected(n);
            EXPECT_EQ(status(got.status), status(want.status)) << what;
            EXPECT_EQ(got.bytes, want.bytes) << what;
        }
    }
}
