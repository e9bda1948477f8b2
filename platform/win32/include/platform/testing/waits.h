#pragma once
// Test controls of the waits: how many waits are blocked on an object, so that a test signals
// once every waiter is blocked instead of sleeping.
#include <windef.h>

namespace platform::testing {

// The waits on the object behind the handle that blocked and have not returned yet; -1 when the
// handle names no waitable object.
int blockedWaitsOn(HANDLE object);

}  // namespace platform::testing
