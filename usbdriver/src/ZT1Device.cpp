// Driver entry and the Zentrel's product classes.
#include "ZT1Device.h"

#include "Lib.h"
#include "USBAudioFormat.h"

#include <cstddef>

namespace QV::ZT1 {

extern const unsigned char kFirmwareImage[];

namespace {
constexpr ULONG kZentrelCommands = 0x46823;  // 0, 1, 5, 11, 13, 14 and 18
}

Device::Device() {
    commandMask_ = kZentrelCommands;
    setAudioFormat(48000, DRV::USBAudioFormat::Movra2, 2, 4);
}

NTSTATUS Device::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    NTSTATUS status = Movra::USBDevice::deviceD0Entry(previousState);
    if (!NT_SUCCESS(status)) return status;
    const UCHAR startup[2] = {Movra::eStartupMessage, 0};
    sendControlMessage(startup, sizeof startup);  // its result does not change the power-up
    return STATUS_SUCCESS;
}

NTSTATUS Device::readDeviceFeatures(UCHAR* features) {
    NTSTATUS status = Movra::USBDevice::readDeviceFeatures(features);
    if (NT_SUCCESS(status)) features[12] = features[13] = 1;  // one MIDI port each way
    return status;
}

const UCHAR* Device::getFirmwareImage() { return kFirmwareImage; }

DRV::Device* Driver::createDevice() { return DRV::create<Device>(); }

}  // namespace QV::ZT1

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return QV::DRV::driverEntry(driverObject, registryPath,
                                [] { return static_cast<QV::DRV::Driver*>(QV::DRV::create<QV::ZT1::Driver>()); });
}
