#include "RequestAccess.h"

#include "zt1usb.h"

namespace QV::DRV {

bool needsWriteAccess(ULONG code) {
    switch (code) {
    // Settings and state that every client of the device shares.
    case IOCTL_AUDIO_SET_SAMPLE_RATE:
    case IOCTL_AUDIO_SET_BUFFER_SETTINGS:
    case IOCTL_AUDIO_RESET_COUNTERS:
    // Client registration and buffer mapping reference events and pin memory.
    case IOCTL_AUDIO_REGISTER_CLIENT:
    case IOCTL_AUDIO_MAP_BUFFER:
    // Raw traffic to the device.
    case IOCTL_USB_CONTROL_TRANSFER:
    case IOCTL_USB_SEND_COMMAND:
    case IOCTL_USB_SEND_MIDI:
    case IOCTL_USB_INJECT_MIDI:
    // The latency test holds the system's timer resolution for everyone.
    case IOCTL_DPC_LATENCY_START:
    case IOCTL_DPC_LATENCY_STOP:
    case IOCTL_DPC_LATENCY_RESET:
        return true;
    default:
        return false;
    }
}

bool requestAllowed(ULONG code, KPROCESSOR_MODE requestor, ACCESS_MASK grantedAccess) {
    if (requestor == KernelMode || !needsWriteAccess(code)) return true;
    return (grantedAccess & FILE_WRITE_DATA) != 0;
}

}  // namespace QV::DRV
