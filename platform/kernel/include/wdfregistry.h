#pragma once
// The registry keys of a device, on the process's registry store.
#include "wdftypes.h"

#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2
#define PLUGPLAY_REGKEY_CURRENT_HWPROFILE 4

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define STANDARD_RIGHTS_REQUIRED 0x000F0000
#define STANDARD_RIGHTS_ALL 0x001F0000

#define REG_DWORD 4

// Passive level. The key is created when missing; kernel callers are not held to the access
// they asked for.
NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE Device, ULONG DeviceInstanceKeyType, ACCESS_MASK DesiredAccess,
                                  PWDF_OBJECT_ATTRIBUTES KeyAttributes, WDFKEY* Key);
// STATUS_OBJECT_NAME_NOT_FOUND for a missing value, STATUS_OBJECT_TYPE_MISMATCH for one that
// is no REG_DWORD.
NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value);
NTSTATUS WdfRegistryAssignULong(WDFKEY Key, PCUNICODE_STRING ValueName, ULONG Value);
void WdfRegistryClose(WDFKEY Key);
// The key's handle for the kernel's registry calls (ZwOpenKeyTransacted); valid while the key is open.
HANDLE WdfRegistryWdmGetHandle(WDFKEY Key);
