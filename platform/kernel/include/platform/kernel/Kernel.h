#pragma once
// The kernel stand-in as a host (a test, or zt-kernel) drives it: loading the driver, the Plug
// and Play manager that buses report devices to, power changes, and the I/O manager that user
// mode reaches through the device I/O transport.
#include "ntddk.h"
#include "platform/DeviceTransport.h"
#include "platform/kernel/UsbPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::kernel {

using DeviceId = std::uint64_t;

class Kernel {
public:
    // Calls the driver's entry; the I/O manager joins the device transports of the process.
    static NTSTATUS loadDriver(DRIVER_INITIALIZE* entry, const std::u16string& serviceName);
    // Calls the driver's unload callback once every device is gone.
    static void unloadDriver();

    // A bus reports a new device: Plug and Play adds it to the driver and starts it, on its own
    // passive-level worker, one operation at a time.
    static DeviceId deviceArrived(std::shared_ptr<UsbDevicePort> port);
    // Surprise removal: the device has left the bus.
    static void deviceRemoved(DeviceId id);
    // Power transitions of a started device: D3 (suspend) and back to D0.
    static void setDevicePower(DeviceId id, DEVICE_POWER_STATE state);

    enum class eDeviceState { Adding, Started, LowPower, Failed, Removed };
    // The device's Plug and Play state: Adding while its arrival waits to run, Removed for an
    // unknown id.
    static eDeviceState deviceState(DeviceId id);

    static DeviceTransport& transport();

    // Sends what drivers print with DbgPrintEx to sink (called with no stand-in lock but its
    // own held); null keeps it for tests to read.
    static void setDebugOutput(std::function<void(const std::string&)> sink);

    // The framework device (a WDFDEVICE) of a device while it exists, else null: for hosts and
    // tests that reach the driver's device object through its context.
    static void* frameworkDevice(DeviceId id);
};

}  // namespace platform::kernel
