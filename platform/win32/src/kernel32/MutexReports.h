#pragma once
// What the named mutexes tell, on standard error and in the program's log (the log the program
// sets through setMutexLog). A name refused is told once, however often the program tries it
// again, until it opens; a damage is told each time it is found.
#include "kernel32/ReportLog.h"

#include <windef.h>

#include <mutex>
#include <set>
#include <string>

namespace platform::win32::DETAIL {

class MutexReports {
public:
    kernel32::ReportLog log;

    // Tells text the first time that file (or folder) refuses a name.
    void refused(const std::string& path, const std::string& text);
    // The name of that file opens: a refusal is told again should it come back.
    void opened(const std::string& path);

private:
    std::mutex mutex_;
    std::set<std::string> told_;
};

// The process's reports, never destroyed: a handle may close after main.
MutexReports& mutexReports();

// The Win32 error for an errno of a file of a name.
DWORD mutexErrorOf(int err);

}  // namespace platform::win32::DETAIL
