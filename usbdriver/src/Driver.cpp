// Driver entry, the driver object and the device-add and unload callbacks.
#include "Driver.h"

#include "Device.h"
#include "Lib.h"

namespace QV::DRV {
namespace {

// Set only after WdfDriverCreate succeeds and cleared at unload. A device add arriving without it
// fails with STATUS_INVALID_PARAMETER.
Driver* theDriver = nullptr;

NTSTATUS onDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT deviceInit) {
    return theDriver ? theDriver->addDevice(deviceInit) : STATUS_INVALID_PARAMETER;
}

void onUnload(WDFDRIVER) {
    Driver* driver = theDriver;
    if (!driver) return;
    driver->unload();
    destroy(driver);
    // Lib::exit comes last, after the driver object is destroyed.
    Lib::exit();
}

}  // namespace

Driver* Driver::singleton() { return theDriver; }

NTSTATUS Driver::entry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, onDeviceAdd);
    config.EvtDriverUnload = onUnload;
    NTSTATUS status = WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, &driver_);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::Driver::entry: DriverCreate() failed!\n");
        return status;
    }
    // Published only on success, so a failed entry leaves no pointer to the object driverEntry
    // destroys.
    theDriver = this;
    return STATUS_SUCCESS;
}

void Driver::unload() { theDriver = nullptr; }

NTSTATUS Driver::addDevice(PWDFDEVICE_INIT deviceInit) {
    if (!deviceInit) return STATUS_INVALID_PARAMETER;
    Device* device = createDevice();
    if (!device) {
        report("QV::DRV::Driver::addDevice: Allocation of Device failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The counter is interlocked, so concurrent adds get distinct numbers: the first device is
    // "device 1".
    device->setNumber(ULONG(InterlockedIncrement(&devicesAdded_)));
    NTSTATUS status = device->init(deviceInit);
    if (!NT_SUCCESS(status)) {
        // The framework device, when one was made, keeps a context pointing nowhere.
        device->forgetFrameworkDevice();
        destroy(device);
    }
    return status;
}

NTSTATUS driverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath, Driver* (*createDriver)()) {
    // Lib::init comes first. Every failure after it ends in Lib::exit, while on success the
    // library stays until onUnload.
    if (!Lib::init()) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status;
    Driver* driver = createDriver();
    if (!driver) {
        report("DriverEntry: Allocation of DriverObject failed!\n");
        status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
        status = driver->entry(driverObject, registryPath);
        if (NT_SUCCESS(status)) return STATUS_SUCCESS;
        report("DriverEntry: DriverEntry() failed!\n");
        destroy(driver);
    }
    Lib::exit();
    return status;
}

}  // namespace QV::DRV
