#include "USBAudioDevice.h"

namespace QV::DRV {

NTSTATUS USBAudioDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE) {
    InterlockedExchange(&suspended_, 0);
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE) {
    InterlockedExchange(&suspended_, 1);
    return STATUS_SUCCESS;
}

bool USBAudioDevice::initUSBAudioStreaming(WDFUSBPIPE inputPipe, WDFUSBPIPE outputPipe) {
    audioInPipe_ = inputPipe;
    audioOutPipe_ = outputPipe;
    return true;
}

}  // namespace QV::DRV
