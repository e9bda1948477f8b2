#pragma once
// Child devices that a driver enumerates itself (physical device objects): the device-init of a
// child with its identifiers, texts and device type.
#include "wdfdevice.h"

typedef ULONG LCID;
typedef ULONG DEVICE_TYPE;
#define FILE_DEVICE_BUS_EXTENDER 0x0000002a

// A device-init for a child of ParentDevice; null when the pool is exhausted. It is consumed by
// a successful WdfDeviceCreate, or freed with WdfDeviceInitFree.
PWDFDEVICE_INIT WdfPdoInitAllocate(WDFDEVICE ParentDevice);
void WdfDeviceInitFree(PWDFDEVICE_INIT DeviceInit);
void WdfDeviceInitSetDeviceType(PWDFDEVICE_INIT DeviceInit, DEVICE_TYPE DeviceType);

// The strings are copied; an empty or malformed string gives STATUS_INVALID_PARAMETER, an
// exhausted pool STATUS_INSUFFICIENT_RESOURCES.
NTSTATUS WdfPdoInitAssignDeviceID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING DeviceID);
NTSTATUS WdfPdoInitAssignInstanceID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING InstanceID);
NTSTATUS WdfPdoInitAddHardwareID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING HardwareID);
NTSTATUS WdfPdoInitAddCompatibleID(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING CompatibleID);
NTSTATUS WdfPdoInitAddDeviceText(PWDFDEVICE_INIT DeviceInit, PCUNICODE_STRING DeviceDescription,
                                 PCUNICODE_STRING DeviceLocation, LCID LocaleId);
void WdfPdoInitSetDefaultLocale(PWDFDEVICE_INIT DeviceInit, LCID LocaleId);
