#pragma once
// The elevation test and the client side of the elevated registry helper: COM is started for it
// at library start, the helper is created once through the elevation moniker (which shows the
// elevation prompt), registered in the global interface table, and handed to every thread as
// its own proxy, counted per thread.
#include "QV/GP/ElevatedRegistryHelper.h"

namespace QV::GP {

// True before Windows 6; otherwise the process token's elevation.
bool isProcessElevated();
// Called by Init_GP on the main thread: COM for the helper; false when it cannot be started.
bool initElevation();
// Called by Deinit_GP: revokes the helper's registration and stops COM.
void shutdownElevation();
// The calling thread's helper (one more use), or null when it cannot be had.
ElevatedRegistryHelper* acquireElevatedHelper();
// Gives one use of the calling thread's helper back.
void releaseElevatedHelper(ElevatedRegistryHelper* helper);

}  // namespace QV::GP
