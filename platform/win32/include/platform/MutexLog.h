#pragma once
// What the named mutexes report (a name refused, a damaged file started afresh) goes to standard
// error and to the log the program names here.
#include <cstdio>

namespace platform {

// The log stays the program's; the mutexes write their lines through it, in turn with the
// program's. Null: none; set it before the log is closed.
void setMutexLog(std::FILE* log);

}  // namespace platform
