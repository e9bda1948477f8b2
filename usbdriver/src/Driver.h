#pragma once
// The driver object: the framework driver and the creation of device objects.
#include <wdf.h>

namespace QV::DRV {

class Device;

class Driver {
public:
    Driver() = default;
    virtual ~Driver() = default;
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    virtual NTSTATUS entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
    virtual Device* createDevice() = 0;
    virtual void unload();
    virtual NTSTATUS addDevice(PWDFDEVICE_INIT deviceInit);

    // The loaded driver, from a successful entry until unload.
    static Driver* singleton();

protected:
    WDFDRIVER driver_ = nullptr;
    // Devices added since the driver loaded: each device's number in its failure reports.
    volatile LONG devicesAdded_ = 0;
};

// The entry the framework's driver-entry stub calls; it creates the product's driver object.
NTSTATUS driverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath, Driver* (*createDriver)());

}  // namespace QV::DRV
