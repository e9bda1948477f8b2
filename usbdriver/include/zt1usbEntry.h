#pragma once
// What a host that loads the zt1usb driver calls: the driver's entry, as the framework's
// driver-entry stub calls it, and the level of the driver's failure reports.
#include <wdf.h>

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace QV::DRV {

// Failure reports print while the level is at least 1; 0 (the start value) silences them. Set
// before the driver loads.
void setDebugLevel(ULONG level);

}  // namespace QV::DRV
