#pragma once
// The program's log that a part of the stand-in reports to besides standard error: set by the
// program, reported to from any thread. Its lines go through the program's own FILE, so that they
// take their place among the program's lines in the order they were written (one writer per
// file); the program sets none before it closes that FILE.
#include <cstdio>
#include <mutex>
#include <string>

namespace platform::kernel32 {

class ReportLog {
public:
    // The log from now on; nullptr for none.
    void set(std::FILE* file);
    // One line, "<prefix>: <text>", on standard error and in the log, where it is stamped with
    // the local time.
    void report(const std::string& prefix, const std::string& text);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace platform::kernel32
