#pragma once
// Which requests change what every program of the device shares, and so need a handle opened
// with write access. The control codes themselves say FILE_ANY_ACCESS (they cannot change), so
// the driver checks the handle's rights itself, for every layer's codes in this one place.
#include <wdf.h>

namespace QV::DRV {

// True for the codes that change settings, counters or the device, pin memory, or send raw
// transfers to the device.
bool needsWriteAccess(ULONG code);

// Whether a request may run: a kernel-mode sender always, a user-mode one when the handle's
// granted access (from its create) allows what the code needs.
bool requestAllowed(ULONG code, KPROCESSOR_MODE requestor, ACCESS_MASK grantedAccess);

}  // namespace QV::DRV
