#pragma once
// One line from the presenter, on standard error and in the program's log (see
// platform/PresenterLog.h). Any thread may report.
#include <string>

namespace platform::user32 {

void presenterReport(const std::string& text);

}  // namespace platform::user32
