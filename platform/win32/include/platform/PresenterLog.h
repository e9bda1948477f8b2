#pragma once
// What the presenter reports (a display it cannot open or has lost, a picture file it cannot
// write) goes to standard error and to the log the program names here.
#include <cstdio>

namespace platform {

// The log stays the program's; the presenter writes its lines through it, in turn with the
// program's. Null: none; set it before the log is closed.
void setPresenterLog(std::FILE* log);

}  // namespace platform
