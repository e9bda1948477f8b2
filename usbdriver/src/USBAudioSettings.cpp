// The streaming settings in the device's driver key: they survive a reconnection and a restart.
#include "Lib.h"
#include "USBAudioDevice.h"

#include <wdfregistry.h>

namespace QV::DRV {
namespace {

constexpr ULONG kSettingsVersion = 2;

struct tValueName {
    UNICODE_STRING name;
    explicit tValueName(PCWSTR text) { RtlInitUnicodeString(&name, text); }
};

NTSTATUS query(WDFKEY key, PCWSTR name, ULONG* value) {
    tValueName n(name);
    return WdfRegistryQueryULong(key, &n.name, value);
}

// Through a key opened in a transaction: stored when the transaction commits.
NTSTATUS assign(HANDLE key, PCWSTR name, ULONG value) {
    tValueName n(name);
    return ZwSetValueKey(key, &n.name, 0, REG_DWORD, &value, sizeof value);
}

}  // namespace

USBAudioDevice::eSettingsLoad USBAudioDevice::loadSettings() {
    WDFKEY key;
    NTSTATUS status = WdfDeviceOpenRegistryKey(device_, PLUGPLAY_REGKEY_DRIVER, KEY_READ, WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBAudioDevice::loadSettings: WdfDeviceOpenRegistryKey() failed with status %X (%s)!\n",
               status, getStatusName(status));
        return eSettingsLoad::Unreadable;
    }
    eSettingsLoad result = eSettingsLoad::Read;
    // A value that is there but cannot be read makes the settings unreadable.
    auto read = [&](PCWSTR name, ULONG* value) {
        const NTSTATUS s = query(key, name, value);
        if (!NT_SUCCESS(s) && s != STATUS_OBJECT_NAME_NOT_FOUND) {
            report("QV::DRV::USBAudioDevice::loadSettings: WdfRegistryQueryULong() failed with status %X (%s)!\n", s,
                   getStatusName(s));
            result = eSettingsLoad::Unreadable;
        }
        return NT_SUCCESS(s);
    };
    ULONG version = 0, value = 0;
    if (query(key, u"Version", &version) == STATUS_OBJECT_NAME_NOT_FOUND) {
        result = eSettingsLoad::NothingStored;
    } else if (read(u"Version", &version)) {
        if (read(u"SampleRate", &value) && tStreamingSettings::validRate(value)) settings.sampleRate = value;
        if (read(u"BufferSize", &value) && value >= tStreamingSettings::kMinBufferFrames &&
            value <= tStreamingSettings::kMaxBufferFrames)
            settings.bufferFrames = value;
        if (version > 1 && read(u"USBBufferMS", &value) && value >= 1 && value <= kMaxUsbBufferMs)
            settings.usbBufferMs = value;
        if (read(u"BufferSizePreset", &value))
            applyBufferSizePreset(settings, LONG(value), settings.sampleRate, settings.usbBufferMs);
        fitProcessBufferToUsbBuffer(settings, settings.sampleRate);  // stored before the rule
    }
    WdfRegistryClose(key);
    return result;
}

// The settings go to the driver key as one change, in a registry transaction: after a failure or
// a kill at any moment the key holds the whole settings of one request or of the one before.
// An engine without a framework device has no key, and nothing to store.
NTSTATUS USBAudioDevice::saveSettings(const tStreamingSettings& s) {
    if (!device_) return STATUS_SUCCESS;
    const char* failed = nullptr;
    auto check = [&failed](const char* call, NTSTATUS status) {
        if (!NT_SUCCESS(status) && !failed) failed = call;
        return NT_SUCCESS(status);
    };
    WDFKEY key;
    NTSTATUS status = WdfDeviceOpenRegistryKey(device_, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!check("WdfDeviceOpenRegistryKey", status)) key = nullptr;
    HANDLE transaction = nullptr, transacted = nullptr;
    if (key) {
        status = ZwCreateTransaction(&transaction, TRANSACTION_ALL_ACCESS, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
        if (!check("ZwCreateTransaction", status)) transaction = nullptr;
    }
    if (transaction) {
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, nullptr, OBJ_KERNEL_HANDLE, WdfRegistryWdmGetHandle(key), nullptr);
        status = ZwOpenKeyTransacted(&transacted, KEY_ALL_ACCESS, &attributes, transaction);
        if (!check("ZwOpenKeyTransacted", status)) transacted = nullptr;
    }
    if (transacted) {
        const struct {
            PCWSTR name;
            ULONG value;
        } values[] = {{u"Version", kSettingsVersion},
                      {u"SampleRate", s.sampleRate},
                      {u"BufferSize", s.bufferFrames},
                      {u"BufferSizePreset", ULONG(s.presetIndex)},
                      {u"USBBufferMS", s.usbBufferMs}};
        for (const auto& v : values)
            if (NT_SUCCESS(status)) check("ZwSetValueKey", status = assign(transacted, v.name, v.value));
        if (NT_SUCCESS(status)) check("ZwCommitTransaction", status = ZwCommitTransaction(transaction, TRUE));
        ZwClose(transacted);
    }
    if (transaction) ZwClose(transaction);  // rolled back unless it was committed
    if (key) WdfRegistryClose(key);
    if (failed)
        report("QV::DRV::USBAudioDevice::saveSettings: %s() failed with status %X (%s)!\n", failed, status,
               getStatusName(status));
    return status;
}

}  // namespace QV::DRV
