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

void assign(WDFKEY key, PCWSTR name, ULONG value) {
    tValueName n(name);
    WdfRegistryAssignULong(key, &n.name, value);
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
    }
    WdfRegistryClose(key);
    return result;
}

void USBAudioDevice::saveSettings() {
    WDFKEY key;
    if (!device_ || !NT_SUCCESS(WdfDeviceOpenRegistryKey(device_, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS,
                                                         WDF_NO_OBJECT_ATTRIBUTES, &key)))
        return;
    assign(key, u"Version", kSettingsVersion);
    assign(key, u"SampleRate", settings.sampleRate);
    assign(key, u"BufferSize", settings.bufferFrames);
    assign(key, u"BufferSizePreset", ULONG(settings.presetIndex));
    assign(key, u"USBBufferMS", settings.usbBufferMs);
    WdfRegistryClose(key);
}

}  // namespace QV::DRV
