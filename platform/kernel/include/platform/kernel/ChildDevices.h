#pragma once
// The children that a driver enumerates on its device, as Plug and Play sees them: identifiers,
// texts and bus information, and the query-interface request with which a driver loaded on a
// child reaches its parent's driver.
#include "platform/kernel/Kernel.h"
#include "wdf.h"

#include <string>
#include <vector>

namespace platform::kernel {

struct ChildDeviceText {
    std::u16string description;
    std::u16string location;
    LCID locale = 0;
};

struct ChildDevice {
    std::u16string deviceId;
    std::u16string instanceId;
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::vector<ChildDeviceText> texts;
    LCID defaultLocale = 0;
    DEVICE_TYPE deviceType = 0;
    PNP_BUS_INFORMATION busInformation{};  // what the parent set for its children
    bool present = false;  // false once its parent reported it removed or the parent is gone
};

// The static children of a device, in the order its driver added them.
std::vector<ChildDevice> childDevices(DeviceId parent);

// An IRP_MN_QUERY_INTERFACE on child number `child` of the device, at passive level: the
// registered interface of that GUID is copied into `interface` (which must have room for it)
// and referenced. STATUS_NO_SUCH_DEVICE when the child is not present, STATUS_NOT_SUPPORTED
// for a GUID nobody registered, STATUS_INVALID_PARAMETER when size is too small.
NTSTATUS queryChildInterface(DeviceId parent, std::size_t child, const GUID& interfaceType, PINTERFACE interface,
                             USHORT size, USHORT version);

// The physical device object below the framework device of a device (null when it is gone).
PDEVICE_OBJECT physicalDevice(DeviceId id);

}  // namespace platform::kernel
