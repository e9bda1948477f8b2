#include "RequestAccess.h"

#include "zt1usb.h"

namespace QV::DRV {

bool needsWriteAccess(ULONG code) {
    switch (code) {
    // Settings and state that every client of the device shares.
    case zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x910):  // set sample rate
    case zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x912):  // set buffer settings
    case zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x916):  // reset counters
    // Client registration and buffer mapping reference events and pin memory.
    case zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x900):  // register client
    case zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x920):  // map buffer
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
