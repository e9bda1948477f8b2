#pragma once
// The program's log that a part of the stand-in reports to besides standard error: set by the
// program, reported to from any thread. Its lines go through the program's own FILE, so that they
// take their place among the program's lines in the order they were written (one writer per
// file); the program sets none before it closes that FILE.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace platform::kernel32 {

class ReportLog {
public:
    // The log from now on; nullptr for none.
    void set(std::FILE* file);
    // One line, "<prefix>: <text>", on standard error and in the log.
    void report(const std::string& prefix, const std::string& text);
    // Runs use with the log's descriptor (-1 without one), everything written to the log before
    // already in the file; the log stays set meanwhile.
    void withDescriptor(const std::function<void(int)>& use);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace platform::kernel32
