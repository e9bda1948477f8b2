// Requests as a program sends them, every code and every size: up to eight records of
//   code selector, input length, output length, input bytes
// sent one after the other from a user process on a new handle, with a millisecond of the clock
// between them, the handle closed at the end. A selector beyond the driver's codes takes the
// code from the next four bytes.
#include "EngineRig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const std::uint32_t kCodes[] = {
    IOCTL_AUDIO_REGISTER_CLIENT, IOCTL_AUDIO_UNREGISTER_CLIENT, IOCTL_AUDIO_READ_NOTIFICATION, IOCTL_AUDIO_MAP_BUFFER,
    IOCTL_AUDIO_UNMAP_BUFFER,    IOCTL_AUDIO_GET_LATENCY,       IOCTL_AUDIO_GET_CHANNEL_INFO,  IOCTL_AUDIO_SET_SAMPLE_RATE,
    IOCTL_AUDIO_GET_BUFFER_SETTINGS, IOCTL_AUDIO_SET_BUFFER_SETTINGS, IOCTL_AUDIO_GET_STATUS, IOCTL_AUDIO_RESET_COUNTERS,
    IOCTL_USB_GET_DESCRIPTOR,    IOCTL_USB_SET_EVENT_QUEUE_LIMIT, IOCTL_USB_READ_EVENT,       IOCTL_USB_CANCEL_EVENT_READS,
    IOCTL_USB_CONTROL_TRANSFER,  IOCTL_USB_SEND_COMMAND,        IOCTL_USB_REJECTED,            IOCTL_USB_SEND_MIDI,
    IOCTL_USB_INJECT_MIDI,       IOCTL_USB_READ_EVENTS,         IOCTL_USB_READ_PACKETS,        IOCTL_USB_GET_DRIVER_VERSION,
    IOCTL_USB_GET_RESERVED_WORD, IOCTL_USB_GET_DEVICE_INFO,     IOCTL_DPC_LATENCY_START,       IOCTL_DPC_LATENCY_STOP,
    IOCTL_DPC_LATENCY_READ,      IOCTL_DPC_LATENCY_RESET,
};
constexpr std::size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EngineRig& rig = EngineRig::instance();
    auto handle = rig.open();
    if (!handle) return 0;
    UserAudioClient client(handle);
    platform::kernel::testing::UserProcess::Scope scope(client.process);
    // The events of the process, so that a register request may name real ones.
    const std::uintptr_t events[2] = {client.notificationEvent, client.periodEvent};
    for (int record = 0; record < 8 && size >= 3; ++record) {
        std::uint32_t code = kCodes[data[0] % kCodeCount];
        const bool raw = data[0] >= 0xF0;
        const std::size_t inputLength = data[1], outputLength = data[2];
        data += 3;
        size -= 3;
        if (raw && size >= 4) {
            std::memcpy(&code, data, 4);
            data += 4;
            size -= 4;
        }
        Bytes input(data, data + std::min(size, inputLength));
        input.resize(inputLength);
        data += std::min(size, inputLength);
        size -= std::min(size, inputLength);
        if (code == IOCTL_AUDIO_REGISTER_CLIENT && inputLength == 16 && input[0] == 0xEE)
            std::memcpy(input.data(), events, sizeof events);
        guardedCall(*handle, code, input, std::uint32_t(outputLength), 4);
    }
    handle->close();
    EngineRig::advanceMs(2);
    return 0;
}
