// Driver entry and the Zentrel's product classes.
#include "ZT1Device.h"

#include "Lib.h"
#include "USBAudioFormat.h"

#include <cstddef>

namespace QV::ZT1 {

extern const unsigned char kFirmwareImage[];

namespace {

constexpr ULONG kZentrelCommands = 0x46823;  // 0, 1, 5, 11, 13, 14 and 18

constexpr GUID kDataRangeFormat = {0xad952188, 0x0224, 0x4060, {0x8c, 0x0d, 0x5d, 0xce, 0x69, 0x5d, 0x4a, 0x47}};
constexpr GUID kInputRange = {0x424e14ba, 0x6614, 0x4760, {0x93, 0x58, 0x84, 0x61, 0x20, 0x5e, 0x7f, 0x2d}};
constexpr GUID kOutputRange = {0x93f44b2d, 0x4fcd, 0x488f, {0x80, 0xad, 0xe6, 0x94, 0x54, 0x99, 0x14, 0xdc}};
constexpr DRV::ClientDataRange kDataRanges[2] = {
    {{kDataRangeFormat, kInputRange, kInputRange, kInputRange}, {257, 0}},
    {{kDataRangeFormat, kOutputRange, kOutputRange, kOutputRange}, {257, 0}},
};

struct tKindGuid {
    ULONG kind, index;
    GUID guid;
};
constexpr tKindGuid kGuids[] = {
    {1, 0, {0xe765c3ec, 0x638c, 0x49f2, {0xa4, 0x34, 0x20, 0x96, 0x6d, 0x6a, 0xdd, 0x8a}}},
    {2, 0, {0xf489f562, 0x9991, 0x41a8, {0xbd, 0xde, 0xa7, 0x1c, 0xae, 0x6d, 0x2b, 0xe5}}},
    {2, 1, {0x1b9a9f13, 0xf831, 0x44ff, {0xa2, 0x99, 0xad, 0x5f, 0x05, 0x99, 0x41, 0xe4}}},
    {3, 0, kInputRange},
    {4, 0, kOutputRange},
};

}  // namespace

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

const GUID* Device::getGuid(ULONG kind, ULONG index) {
    for (const tKindGuid& g : kGuids)
        if (g.kind == kind && g.index == index) return &g.guid;
    return nullptr;
}

const DRV::ClientDataRange* Device::getDataRange(ULONG kind) {
    if (kind == 3 || kind == 4) return &kDataRanges[kind - 3];
    return Movra::USBDevice::getDataRange(kind);
}

DRV::Device* Driver::createDevice() { return DRV::create<Device>(); }

}  // namespace QV::ZT1

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return QV::DRV::driverEntry(driverObject, registryPath,
                                [] { return static_cast<QV::DRV::Driver*>(QV::DRV::create<QV::ZT1::Driver>()); });
}
