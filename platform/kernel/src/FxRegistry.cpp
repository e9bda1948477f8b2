// Device registry keys: the hardware key and the driver's software key of each device instance,
// in the per-machine hive of the registry store. Both follow the instance, so what a driver
// stores survives the device's removal and return.
#include "FxDevice.h"
#include "Verifier.h"

#include "platform/RegistryStore.h"

#include <cstdio>
#include <cstring>

namespace platform::kernel::DETAIL {
namespace {

class FxKey : public FxObject {
public:
    FxKey(FxObject* parent, std::u16string path) : FxObject(parent, "Key"), path(std::move(path)) {}
    const std::u16string path;
};

std::u16string widen(const char* text) {
    std::u16string out;
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

std::u16string keyPath(FxDevice* device, ULONG keyType) {
    const USB_DEVICE_DESCRIPTOR d = device->port()->deviceDescriptor();
    char ids[64];
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", d.idVendor, d.idProduct);
    const std::u16string instance = device->port()->instanceId();
    if (keyType == PLUGPLAY_REGKEY_DRIVER)
        return u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\" + widen(ids) +
               u"#" + instance;
    return u"SYSTEM\\CurrentControlSet\\Enum\\USB\\" + widen(ids) + u"\\" + instance + u"\\Device Parameters";
}

std::u16string nameOf(PCUNICODE_STRING name) {
    return name && name->Buffer ? std::u16string(name->Buffer, name->Length / sizeof(WCHAR)) : std::u16string();
}

}  // namespace
}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE device, ULONG keyType, ACCESS_MASK, PWDF_OBJECT_ATTRIBUTES attributes,
                                  WDFKEY* key) {
    requirePassive("WdfDeviceOpenRegistryKey");
    FxDevice* d = fx<FxDevice>(device, "WdfDeviceOpenRegistryKey");
    if (!d->port() || (keyType & ~PLUGPLAY_REGKEY_CURRENT_HWPROFILE) == 0) return STATUS_INVALID_PARAMETER;
    std::u16string path = keyPath(d, keyType & ~PLUGPLAY_REGKEY_CURRENT_HWPROFILE);
    if (!platform::RegistryStore::instance().createKey(platform::RegistryHive::LocalMachine, path))
        return STATUS_UNSUCCESSFUL;
    FxObject* parent = attributes && attributes->ParentObject ? fxObject(attributes->ParentObject, "WdfDeviceOpenRegistryKey")
                                                              : static_cast<FxObject*>(d);
    auto* k = new FxKey(parent, std::move(path));
    NTSTATUS status = k->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        k->deleteObject();
        return status;
    }
    *key = static_cast<WDFKEY>(k->handle());
    return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryQueryULong(WDFKEY key, PCUNICODE_STRING name, PULONG value) {
    requirePassive("WdfRegistryQueryULong");
    FxKey* k = fx<FxKey>(key, "WdfRegistryQueryULong");
    auto stored = platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine, k->path, nameOf(name));
    if (!stored) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (stored->type != REG_DWORD || stored->data.size() != sizeof(ULONG)) return STATUS_OBJECT_TYPE_MISMATCH;
    std::memcpy(value, stored->data.data(), sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS WdfRegistryAssignULong(WDFKEY key, PCUNICODE_STRING name, ULONG value) {
    requirePassive("WdfRegistryAssignULong");
    FxKey* k = fx<FxKey>(key, "WdfRegistryAssignULong");
    platform::RegistryValue v;
    v.type = REG_DWORD;
    v.data.resize(sizeof value);
    std::memcpy(v.data.data(), &value, sizeof value);
    // As a user-mode key: one that the hive lost since it was opened is made again by the write.
    return platform::RegistryStore::instance().setValue(platform::RegistryHive::LocalMachine, k->path, nameOf(name), v)
               ? STATUS_SUCCESS
               : STATUS_UNSUCCESSFUL;
}

void WdfRegistryClose(WDFKEY key) { fx<FxKey>(key, "WdfRegistryClose")->deleteObject(); }
