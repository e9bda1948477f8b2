#pragma once
// The audio layer of the device object. It holds the engine's power state and passes the
// requests it does not handle to the USB layer; the streaming engine grows here.
#include "USBDevice.h"

namespace QV::DRV {

class USBAudioDevice : public USBDevice {
public:
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;

    // The engine's streaming set-up with its isochronous pipes; false when it cannot stream.
    bool initUSBAudioStreaming(WDFUSBPIPE inputPipe, WDFUSBPIPE outputPipe);

    bool suspended() const { return suspended_ != 0; }

protected:
    volatile LONG suspended_ = 1;
    WDFUSBPIPE audioInPipe_ = nullptr;
    WDFUSBPIPE audioOutPipe_ = nullptr;
};

}  // namespace QV::DRV
