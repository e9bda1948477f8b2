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

NTSTATUS USBAudioDevice::loadSettings() {
    WDFKEY key;
    NTSTATUS status = WdfDeviceOpenRegistryKey(device_, PLUGPLAY_REGKEY_DRIVER, KEY_READ, WDF_NO_OBJECT_ATTRIBUTES, &key);
    if (!NT_SUCCESS(status)) return status;
    ULONG version = 0, value = 0;
    status = query(key, u"Version", &version);
    if (NT_SUCCESS(status)) {
        status = query(key, u"SampleRate", &value);
        if (NT_SUCCESS(status) && tStreamingSettings::validRate(value)) settings.sampleRate = value;
        status = query(key, u"BufferSize", &value);
        if (NT_SUCCESS(status) && value >= tStreamingSettings::kMinBufferFrames &&
            value <= tStreamingSettings::kMaxBufferFrames)
            settings.bufferFrames = value;
        if (version > 1) {
            status = query(key, u"USBBufferMS", &value);
            if (NT_SUCCESS(status) && value >= 1 && value <= kMaxUsbBufferMs) settings.usbBufferMs = value;
        }
        status = query(key, u"BufferSizePreset", &value);
        if (NT_SUCCESS(status))
            applyBufferSizePreset(settings, LONG(value), settings.sampleRate, settings.usbBufferMs);
    }
    WdfRegistryClose(key);
    return status;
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
