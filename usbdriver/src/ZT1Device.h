#pragma once
// The Zentrel product classes: the driver object and the device with its product settings.
#include "../movra/USBDevice.h"
#include "Driver.h"
#include "zt1usbEntry.h"

namespace QV::ZT1 {

class Device : public Movra::USBDevice {
public:
    Device();
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS readDeviceFeatures(UCHAR* features) override;
    const UCHAR* getFirmwareImage() override;
    // The Zentrel's own GUIDs by kind and index, and its data ranges of kinds 3 and 4.
    const GUID* getGuid(ULONG kind, ULONG index) override;
    const DRV::ClientDataRange* getDataRange(ULONG kind) override;
};

class Driver : public DRV::Driver {
public:
    DRV::Device* createDevice() override;
};

}  // namespace QV::ZT1
