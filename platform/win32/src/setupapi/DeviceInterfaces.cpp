// Device interface lists: a snapshot of the interfaces of one class that the device transports
// serve when the list is made. Paths are listed as the transport names them (lower case), in the
// order of their paths: a transport serves them in the order the devices came, and a list whose
// order followed the plugging would hand a program that takes the first interface another
// device after each unplug. A path names the device by its instance (its serial number, else
// its place on the bus), so the order stays with the devices.
#include "kernel32/Handles.h"

#include <setupapi.h>

#include "platform/DeviceTransport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

class DeviceInfoSet : public platform::Object {
public:
    const char* typeName() const override { return "DeviceInfoSet"; }
    GUID classGuid{};
    std::vector<platform::DeviceInterfaceInfo> interfaces;
};

bool sameGuid(const GUID& a, const platform::Guid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::shared_ptr<DeviceInfoSet> lookupSet(HDEVINFO set) {
    return platform::win32::lookupHandle<DeviceInfoSet>(static_cast<HANDLE>(set));
}

// The interface a SP_DEVICE_INTERFACE_DATA of this set names (its Reserved word is its index
// plus one), or null with the error set.
const platform::DeviceInterfaceInfo* interfaceOf(const DeviceInfoSet& set, const SP_DEVICE_INTERFACE_DATA* data) {
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    if (data->Reserved == 0 || data->Reserved > set.interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set.interfaces[data->Reserved - 1];
}

}  // namespace

HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR, HWND, DWORD Flags) {
    if (!(Flags & DIGCF_DEVICEINTERFACE) || (!ClassGuid && !(Flags & DIGCF_ALLCLASSES))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<DeviceInfoSet>();
    if (ClassGuid) set->classGuid = *ClassGuid;
    for (platform::DeviceTransport* t : platform::DeviceTransport::transports())
        for (auto& info : t->interfaces())
            if ((Flags & DIGCF_ALLCLASSES) || sameGuid(*ClassGuid, info.classGuid)) set->interfaces.push_back(info);
    std::stable_sort(set->interfaces.begin(), set->interfaces.end(),
                     [](const auto& x, const auto& y) { return x.path < y.path; });
    return platform::win32::insertHandle(std::move(set));
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA, const GUID* InterfaceClassGuid,
                                        DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
    auto set = lookupSet(DeviceInfoSet);
    if (!set) return FALSE;
    if (!InterfaceClassGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // The index counts the set's interfaces of the asked class.
    DWORD seen = 0;
    for (std::size_t i = 0; i < set->interfaces.size(); ++i) {
        if (!sameGuid(*InterfaceClassGuid, set->interfaces[i].classGuid)) continue;
        if (seen++ != MemberIndex) continue;
        std::memcpy(&DeviceInterfaceData->InterfaceClassGuid, &set->interfaces[i].classGuid, sizeof(GUID));
        DeviceInterfaceData->Flags = SPINT_ACTIVE;
        DeviceInterfaceData->Reserved = i + 1;
        return TRUE;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA) {
    auto set = lookupSet(DeviceInfoSet);
    if (!set) return FALSE;
    const platform::DeviceInterfaceInfo* info = interfaceOf(*set, DeviceInterfaceData);
    if (!info) return FALSE;
    const std::size_t pathBytes = (info->path.size() + 1) * sizeof(WCHAR);
    const DWORD required = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + pathBytes);
    if (!DeviceInterfaceDetailData) {
        if (DeviceInterfaceDetailDataSize != 0) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        if (RequiredSize) *RequiredSize = required;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (RequiredSize) *RequiredSize = required;
    if (DeviceInterfaceDetailDataSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(DeviceInterfaceDetailData->DevicePath, info->path.c_str(), pathBytes);
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    if (!lookupSet(DeviceInfoSet)) return FALSE;
    return CloseHandle(static_cast<HANDLE>(DeviceInfoSet));
}
