// The presenter's reports and the log they go to besides standard error.
#include "user32/PresenterLog.h"

#include "kernel32/ReportLog.h"
#include "platform/PresenterLog.h"

namespace platform::user32 {
namespace {

kernel32::ReportLog& presenterLog() {
    static auto* log = new kernel32::ReportLog;  // never destroyed: the presenter may report late
    return *log;
}

}  // namespace

void presenterReport(const std::string& text) { presenterLog().report("presenter", text); }

}  // namespace platform::user32

namespace platform {

void setPresenterLog(std::FILE* file) { user32::presenterLog().set(file); }

}  // namespace platform
