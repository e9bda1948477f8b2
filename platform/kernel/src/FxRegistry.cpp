// Device registry keys: the hardware key and the driver's software key of each device instance,
// in the per-machine hive of the registry store. Both follow the instance, so what a driver
// stores survives the device's removal and return.
#include "FxDevice.h"
#include "Verifier.h"

#include "platform/RegistryStore.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::kernel::DETAIL {
namespace {

class FxKey : public FxObject {
public:
    // The path is fixed when the key opens. Each query or assignment goes straight to the registry
    // store under that path.
    FxKey(FxObject* parent, std::u16string path) : FxObject(parent, "Key"), path(std::move(path)) {}
    const std::u16string path;
};

std::u16string widen(const char* text) {
    std::u16string out;
    // Widens byte by byte, so only single-byte text such as the formatted ids comes through
    // unchanged.
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

std::u16string keyPath(FxDevice* device, ULONG keyType) {
    const USB_DEVICE_DESCRIPTOR d = device->port()->deviceDescriptor();
    char ids[64];
    // A vendor of 0x1234 and a product of 0x5678 give "VID_1234&PID_5678".
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", d.idVendor, d.idProduct);
    const std::u16string instance = device->port()->instanceId();
    // Only PLUGPLAY_REGKEY_DRIVER selects the software key. Every other type gives the hardware
    // key's Device Parameters.
    if (keyType == PLUGPLAY_REGKEY_DRIVER)
        return u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\" + widen(ids) +
               u"#" + instance;
    return u"SYSTEM\\CurrentControlSet\\Enum\\USB\\" + widen(ids) + u"\\" + instance + u"\\Device Parameters";
}

std::u16string nameOf(PCUNICODE_STRING name) {
    // Length is in bytes and is halved into characters. A null name or buffer gives the empty
    // name.
    return name && name->Buffer ? std::u16string(name->Buffer, name->Length / sizeof(WCHAR)) : std::u16string();
}

// A transaction's pending values, and a key opened in it. Kernel handles of both live in one
// table of the process.
struct Transaction {
    // All values of one transaction go to one key. The first value set fixes that key.
    std::u16string path;  // the key of its values, once one is set
    std::vector<platform::RegistryNamedValue> values;
    bool open = true;
};

struct KernelHandles {
    std::mutex mutex;
    std::uintptr_t next = 0x10000;
    std::map<HANDLE, std::shared_ptr<Transaction>> transactions;
    struct TransactedKey {
        std::u16string path;
        std::shared_ptr<Transaction> transaction;
    };
    std::map<HANDLE, TransactedKey> keys;

    // Handles start at 0x10004 and step by 4. Transactions and keys draw from one counter, so
    // ZwClose can look a handle up in either map.
    HANDLE newHandle() {
        next += 4;
        return reinterpret_cast<HANDLE>(next);
    }
};

KernelHandles& kernelHandles() {
    static auto* handles = new KernelHandles;  // also for a driver unloaded while the process ends
    return *handles;
}

// The shared pointer keeps the transaction alive while in use, even if its handle is closed
// meanwhile.
std::shared_ptr<Transaction> transactionOf(HANDLE handle) {
    KernelHandles& h = kernelHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    auto t = h.transactions.find(handle);
    return t == h.transactions.end() ? nullptr : t->second;
}

}  // namespace
}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE device, ULONG keyType, ACCESS_MASK, PWDF_OBJECT_ATTRIBUTES attributes,
                                  WDFKEY* key) {
    requirePassive("WdfDeviceOpenRegistryKey");
    FxDevice* d = fx<FxDevice>(device, "WdfDeviceOpenRegistryKey");
    // keyType needs a bit other than PLUGPLAY_REGKEY_CURRENT_HWPROFILE. That bit is stripped
    // before the path is chosen. A missing key is created.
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
    // Only a REG_DWORD of exactly four bytes is accepted. Any other type or size gives
    // STATUS_OBJECT_TYPE_MISMATCH.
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

// The handle is the FxKey's address, which ZwOpenKeyTransacted accepts as RootDirectory.
HANDLE WdfRegistryWdmGetHandle(WDFKEY key) { return fx<FxKey>(key, "WdfRegistryWdmGetHandle")->handle(); }

NTSTATUS ZwCreateTransaction(PHANDLE transaction, ACCESS_MASK, POBJECT_ATTRIBUTES, LPGUID, HANDLE, ULONG, ULONG, ULONG,
                             PLARGE_INTEGER, PUNICODE_STRING) {
    requirePassive("ZwCreateTransaction");
    KernelHandles& h = kernelHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    *transaction = h.newHandle();
    h.transactions[*transaction] = std::make_shared<Transaction>();
    return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKeyTransacted(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, HANDLE transaction) {
    requirePassive("ZwOpenKeyTransacted");
    if (!attributes || !attributes->RootDirectory) return STATUS_INVALID_PARAMETER;
    std::u16string path = fx<FxKey>(static_cast<WDFKEY>(attributes->RootDirectory), "ZwOpenKeyTransacted")->path;
    const std::u16string name = nameOf(attributes->ObjectName);
    if (!name.empty()) path += u"\\" + name;
    auto t = transactionOf(transaction);
    if (!t) return STATUS_INVALID_HANDLE;
    // The key must already exist; this call never creates one.
    if (!platform::RegistryStore::instance().keyExists(platform::RegistryHive::LocalMachine, path))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    KernelHandles& h = kernelHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    *key = h.newHandle();
    // The key handle shares the transaction, so values set through it wait in that transaction.
    h.keys[*key] = KernelHandles::TransactedKey{std::move(path), std::move(t)};
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG, ULONG type, PVOID data, ULONG size) {
    requirePassive("ZwSetValueKey");
    KernelHandles& h = kernelHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    auto k = h.keys.find(key);
    if (k == h.keys.end()) return STATUS_INVALID_HANDLE;
    Transaction& t = *k->second.transaction;
    if (!t.open) return STATUS_INVALID_PARAMETER;
    // A second key in the same transaction gives STATUS_NOT_SUPPORTED. Keys and value names are
    // compared case-insensitively.
    if (!t.values.empty() && platform::upperCased(t.path) != platform::upperCased(k->second.path)) return STATUS_NOT_SUPPORTED;
    t.path = k->second.path;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    platform::RegistryNamedValue value{nameOf(name), {type, std::vector<std::uint8_t>(bytes, bytes + size)}};
    // A name already pending is replaced in place, so the last value set under a name wins.
    for (auto& v : t.values)
        if (platform::upperCased(v.name) == platform::upperCased(value.name)) {
            v = std::move(value);
            return STATUS_SUCCESS;
        }
    t.values.push_back(std::move(value));
    return STATUS_SUCCESS;
}

NTSTATUS ZwCommitTransaction(HANDLE transaction, BOOLEAN) {
    requirePassive("ZwCommitTransaction");
    auto t = transactionOf(transaction);
    if (!t) return STATUS_INVALID_HANDLE;
    std::vector<platform::RegistryNamedValue> values;
    std::u16string path;
    {
        KernelHandles& h = kernelHandles();
        std::lock_guard<std::mutex> guard(h.mutex);
        if (!t->open) return STATUS_INVALID_PARAMETER;
        // The transaction closes before its values are written, so a second commit gets
        // STATUS_INVALID_PARAMETER. A commit with no values succeeds without touching the store.
        t->open = false;
        values = std::move(t->values);
        path = t->path;
    }
    if (values.empty()) return STATUS_SUCCESS;
    // All pending values go to the store in one setValues call, made outside the handle mutex.
    return platform::RegistryStore::instance().setValues(platform::RegistryHive::LocalMachine, path, values)
               ? STATUS_SUCCESS
               : STATUS_UNSUCCESSFUL;
}

NTSTATUS ZwRollbackTransaction(HANDLE transaction, BOOLEAN) {
    requirePassive("ZwRollbackTransaction");
    auto t = transactionOf(transaction);
    if (!t) return STATUS_INVALID_HANDLE;
    KernelHandles& h = kernelHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    // The pending values are dropped, and later sets through its keys get
    // STATUS_INVALID_PARAMETER.
    t->open = false;
    t->values.clear();
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle) {
    KernelHandles& h = kernelHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    // Key handles are tried first, then transactions. Closing a transaction leaves keys opened in
    // it holding their shared pointer to it.
    if (h.keys.erase(handle) != 0 || h.transactions.erase(handle) != 0) return STATUS_SUCCESS;
    return STATUS_INVALID_HANDLE;
}
