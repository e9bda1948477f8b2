// Children that a driver enumerates on its device: the child's device-init with its identity,
// static children, the bus information and state their parent reports, query interfaces, and
// what Plug and Play sees of them.
#include "FxDevice.h"

#include "PnpManager.h"
#include "Verifier.h"

#include <algorithm>
#include <cstring>

namespace platform::kernel::DETAIL {
namespace {

constexpr ULONG kFrameworkTag = 'xdpF';

// A counted string as the framework copies it: whole characters, no embedded terminator.
bool copyString(PCUNICODE_STRING string, std::u16string& out) {
    // Length counts bytes, so a Length of 6 gives 3 characters. Odd lengths, empty strings and a
    // Length past MaximumLength are refused before anything is copied. An embedded NUL fails only
    // after out was assigned, which is why assign copies into a local first.
    if (!string || !string->Buffer || string->Length == 0 || string->Length % 2 ||
        string->Length > string->MaximumLength)
        return false;
    out.assign(reinterpret_cast<const char16_t*>(string->Buffer), string->Length / 2);
    return out.find(u'\0') == std::u16string::npos;
}

// The framework keeps its copies in pool: an exhausted pool fails the call.
bool poolAvailable() {
    // The copies themselves live in std::u16string. The one-byte allocation only tests whether the
    // pool is exhausted, so a test that starves the pool sees the call fail as the framework
    // would.
    void* probe = ExAllocatePoolWithTag(NonPagedPool, 1, kFrameworkTag);
    if (!probe) return false;
    ExFreePoolWithTag(probe, kFrameworkTag);
    return true;
}

// The init must come from WdfPdoInitAllocate, which sets pdoParent. Any other init, or a null one,
// is a verifier fault. Returning init lets callers chain a member access onto the check.
PWDFDEVICE_INIT childInit(PWDFDEVICE_INIT init, const char* api) {
    if (!init || !init->pdoParent) verifierFault(std::string(api) + " on a device-init that is no child's");
    return init;
}

// Checks run in a fixed order: IRQL, child init, string shape, then pool. into is overwritten only
// on success, so a failed call keeps whatever an earlier call stored.
NTSTATUS assign(PWDFDEVICE_INIT init, PCUNICODE_STRING string, const char* api, std::u16string& into) {
    requirePassive(api);
    childInit(init, api);
    std::u16string copy;
    if (!copyString(string, copy)) return STATUS_INVALID_PARAMETER;
    if (!poolAvailable()) return STATUS_INSUFFICIENT_RESOURCES;
    into = std::move(copy);
    return STATUS_SUCCESS;
}

// Duplicates are not filtered. Each successful call appends one more entry in call order.
NTSTATUS add(PWDFDEVICE_INIT init, PCUNICODE_STRING string, const char* api, std::vector<std::u16string>& into) {
    std::u16string copy;
    NTSTATUS status = assign(init, string, api, copy);
    if (NT_SUCCESS(status)) into.push_back(std::move(copy));
    return status;
}

// Every device that does not match is released in the loop. The match comes back still referenced,
// so each caller must release it.
FxDevice* referencedDevice(DeviceId id) {
    for (FxDevice* d : PnpManager::instance().referencedDevices()) {
        if (d->id() == id) return d;
        d->release();
    }
    return nullptr;
}

}  // namespace

// Starts from the identity the init recorded. A child with a parent then takes the parent's
// current bus information. It counts as present only while it has not reported removal, is not
// deleted, and its parent is neither Removed nor Failed.
ChildDevice FxDevice::childInfo() const {
    ChildDevice info = init_.child;
    if (childParent_) {
        info.busInformation = childParent_->busInformationForChildren;
        const Kernel::eDeviceState parentState = childParent_->state();
        info.present = !reportedRemoved && !isDeleted() && parentState != Kernel::eDeviceState::Removed &&
                       parentState != Kernel::eDeviceState::Failed;
    }
    return info;
}

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

// An exhausted pool returns null with no status. The init belongs to the caller, and
// WdfDeviceInitFree frees it.
PWDFDEVICE_INIT WdfPdoInitAllocate(WDFDEVICE parent) {
    requirePassive("WdfPdoInitAllocate");
    FxDevice* p = fx<FxDevice>(parent, "WdfPdoInitAllocate");
    if (!poolAvailable()) return nullptr;
    auto* init = new WDFDEVICE_INIT;
    init->pdoParent = p;
    init->child.deviceType = 0x22;  // FILE_DEVICE_UNKNOWN until the driver names one
    return init;
}

void WdfDeviceInitFree(PWDFDEVICE_INIT init) { delete childInit(init, "WdfDeviceInitFree"); }

void WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT init, DEVICE_TYPE type) {
    if (!init) verifierFault("WdfDeviceInitSetDeviceType without a device-init");
    init->child.deviceType = type;
}

// Assign replaces the single device or instance ID, while the Add calls below append to a list.
NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    return assign(init, id, "WdfPdoInitAssignDeviceID", init->child.deviceId);
}

NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    return assign(init, id, "WdfPdoInitAssignInstanceID", init->child.instanceId);
}

NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    return add(init, id, "WdfPdoInitAddHardwareID", init->child.hardwareIds);
}

NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT init, PCUNICODE_STRING id) {
    return add(init, id, "WdfPdoInitAddCompatibleID", init->child.compatibleIds);
}

NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT init, PCUNICODE_STRING description, PCUNICODE_STRING location,
                                 LCID locale) {
    platform::kernel::ChildDeviceText text;
    text.locale = locale;
    // The text is added only when both description and location pass. A bad location drops the
    // whole entry, description included.
    NTSTATUS status = assign(init, description, "WdfPdoInitAddDeviceText", text.description);
    if (NT_SUCCESS(status)) status = assign(init, location, "WdfPdoInitAddDeviceText", text.location);
    if (NT_SUCCESS(status)) init->child.texts.push_back(std::move(text));
    return status;
}

void WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT init, LCID locale) {
    childInit(init, "WdfPdoInitSetDefaultLocale")->child.defaultLocale = locale;
}

void WdfDeviceSetBusInformationForChildren(WDFDEVICE device, PPNP_BUS_INFORMATION information) {
    FxDevice* d = fx<FxDevice>(device, "WdfDeviceSetBusInformationForChildren");
    if (!information) verifierFault("WdfDeviceSetBusInformationForChildren without the information");
    // The copy is made under the mutex so childInfo, which reads it under the same lock, never
    // sees a half-written value. Only children queried afterwards report the new information.
    FxLock lock(frameworkMutex());
    d->busInformationForChildren = *information;
}

NTSTATUS WdfFdoAddStaticChild(WDFDEVICE fdo, WDFDEVICE child) {
    requirePassive("WdfFdoAddStaticChild");
    FxDevice* parent = fx<FxDevice>(fdo, "WdfFdoAddStaticChild");
    FxDevice* c = fx<FxDevice>(child, "WdfFdoAddStaticChild");
    // The child must have been created under this very FDO and be a PDO. A second add of the same
    // child gives STATUS_OBJECT_NAME_EXISTS.
    if (c->parent() != parent || !c->isChild()) return STATUS_INVALID_DEVICE_REQUEST;
    FxLock lock(frameworkMutex());
    auto& children = parent->staticChildren;
    if (std::find(children.begin(), children.end(), c) != children.end()) return STATUS_OBJECT_NAME_EXISTS;
    // The position in staticChildren is the child index that queryChildInterface takes.
    children.push_back(c);
    return STATUS_SUCCESS;
}

void WdfDeviceSetDeviceState(WDFDEVICE device, PWDF_DEVICE_STATE state) {
    FxDevice* d = fx<FxDevice>(device, "WdfDeviceSetDeviceState");
    if (!state || state->Size != sizeof(WDF_DEVICE_STATE)) verifierFault("WdfDeviceSetDeviceState with a bad state");
    FxLock lock(frameworkMutex());
    // Only Removed == WdfTrue acts. A later call without it does not clear reportedRemoved, so the
    // child stays absent.
    if (state->Removed == WdfTrue) d->reportedRemoved = true;
}

PDEVICE_OBJECT WdfDeviceWdmGetPhysicalDevice(WDFDEVICE device) {
    return fx<FxDevice>(device, "WdfDeviceWdmGetPhysicalDevice")->physicalDevice();
}

NTSTATUS WdfDeviceAddQueryInterface(WDFDEVICE device, PWDF_QUERY_INTERFACE_CONFIG config) {
    requirePassive("WdfDeviceAddQueryInterface");
    FxDevice* d = fx<FxDevice>(device, "WdfDeviceAddQueryInterface");
    // Interface->Size must cover at least an INTERFACE header, since queryChildInterface later
    // reads that header from the copy.
    if (!config || config->Size != sizeof(WDF_QUERY_INTERFACE_CONFIG)) return STATUS_INVALID_PARAMETER;
    if (!config->Interface || !config->InterfaceType || config->Interface->Size < sizeof(INTERFACE))
        return STATUS_INVALID_PARAMETER;
    if (config->SendQueryToParentStack || config->EvtDeviceProcessQueryInterfaceRequest || config->ImportInterface)
        return STATUS_NOT_SUPPORTED;
    if (!poolAvailable()) return STATUS_INSUFFICIENT_RESOURCES;
    FxDevice::QueryInterface entry;
    entry.type = *config->InterfaceType;
    const auto* bytes = reinterpret_cast<const unsigned char*>(config->Interface);
    // The interface is stored as a byte snapshot of Interface->Size bytes. Changes the driver
    // makes to its structure afterwards are not seen by requesters.
    entry.copy.assign(bytes, bytes + config->Interface->Size);
    FxLock lock(frameworkMutex());
    d->queryInterfaces.push_back(std::move(entry));
    return STATUS_SUCCESS;
}

namespace platform::kernel {

// An unknown parent gives an empty list. Otherwise the list follows the order in which children
// were added as static children.
std::vector<ChildDevice> childDevices(DeviceId parent) {
    std::vector<ChildDevice> list;
    FxDevice* device = referencedDevice(parent);
    if (!device) return list;
    {
        FxLock lock(frameworkMutex());
        for (FxDevice* child : device->staticChildren) list.push_back(child->childInfo());
    }
    device->release();
    return list;
}

NTSTATUS queryChildInterface(DeviceId parent, std::size_t child, const GUID& type, PINTERFACE interface, USHORT size,
                             USHORT version) {
    PassiveScope passive;
    (void)version;  // the exporter's concern: it tells versions apart by GUID
    FxDevice* device = referencedDevice(parent);
    if (!device) return STATUS_NO_SUCH_DEVICE;
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    INTERFACE header{};
    {
        FxLock lock(frameworkMutex());
        // An index past the end is treated like an absent child.
        FxDevice* c = child < device->staticChildren.size() ? device->staticChildren[child] : nullptr;
        if (!c || !c->childInfo().present) {
            status = STATUS_NO_SUCH_DEVICE;
        } else {
            for (const FxDevice::QueryInterface& q : c->queryInterfaces) {
                if (std::memcmp(&q.type, &type, sizeof(GUID)) != 0) continue;
                // Only the first entry with a matching GUID is used. The caller's buffer must hold
                // the whole stored copy: a stored 40 bytes with size 32 gives
                // STATUS_INVALID_PARAMETER.
                if (!interface || size < q.copy.size()) {
                    status = STATUS_INVALID_PARAMETER;
                    break;
                }
                std::memcpy(interface, q.copy.data(), q.copy.size());
                // The header is copied while the lock is held, so InterfaceReference can be called
                // after the mutex is dropped and the device released. A driver callback thus never
                // runs under the framework mutex.
                std::memcpy(&header, q.copy.data(), sizeof header);
                status = STATUS_SUCCESS;
                break;
            }
        }
    }
    device->release();
    // The requester holds a reference on the interface from here on.
    if (NT_SUCCESS(status) && header.InterfaceReference) header.InterfaceReference(header.Context);
    return status;
}

// An unknown id gives null.
PDEVICE_OBJECT physicalDevice(DeviceId id) {
    FxDevice* device = referencedDevice(id);
    if (!device) return nullptr;
    PDEVICE_OBJECT pdo = device->physicalDevice();
    device->release();
    return pdo;
}

}  // namespace platform::kernel
