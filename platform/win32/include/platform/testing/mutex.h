#pragma once
// Test controls of the named mutexes.
#include <windef.h>

namespace platform::testing {

// How many waits, of every process, stand in line for the named mutex of that handle; -1 when
// the handle is not one of a named mutex. A test waits on this for another process's wait to be
// in line before it releases the mutex.
int mutexWaitsInLine(HANDLE mutex);

// Where this process stops itself (SIGSTOP, as a debugger or Ctrl+Z may stop it) the next time a
// named-mutex call of it passes there, holding the lock that guards the name's file: as it makes
// a name (before it takes it), as it lets a name go (taken no longer, its file not yet removed), or
// inside any call, once it has read the state. Once only; None takes it back.
enum class eMutexStop { None, MakingAName, LettingTheNameGo, InsideACall };
void stopInTheNextMutexCall(eMutexStop where);

}  // namespace platform::testing
