#pragma once
// Test controls of the named mutexes.
#include <windef.h>

namespace platform::testing {

// How many waits, of every process, stand in line for the named mutex of that handle; -1 when
// the handle is not one of a named mutex. A test waits on this for another process's wait to be
// in line before it releases the mutex.
int mutexWaitsInLine(HANDLE mutex);

}  // namespace platform::testing
