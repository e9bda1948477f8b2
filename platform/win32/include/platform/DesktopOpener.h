#pragma once
// In a real run ShellExecute hands URLs and documents to the desktop's opener (xdg-open, found on
// PATH). The program names its log here: the opener's output goes there, and so does a report
// of an opener that is missing or cannot start (which standard error gets too).
#include <cstdio>

namespace platform {

// The log stays the program's; the shell writes its lines through it, in turn with the program's,
// and the opener's output goes to its descriptor. Null: none; set it before the log is closed.
void setOpenerLog(std::FILE* log);

}  // namespace platform
