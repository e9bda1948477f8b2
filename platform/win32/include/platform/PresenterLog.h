#pragma once
// What the presenter reports (a display it cannot open or has lost, a picture file it cannot
// write) goes to standard error and to the log the program names here.
#include <cstdio>

namespace platform {

// The log stays the program's; the presenter writes through a duplicate of its descriptor. Null:
// none.
void setPresenterLog(std::FILE* log);

}  // namespace platform
