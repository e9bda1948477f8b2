#pragma once
// The program's log that a part of the stand-in reports to besides standard error: set by the
// program (its own copy of the descriptor, so the program may close its FILE), reported to from
// any thread.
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
    // Runs use with the log's descriptor (-1 without one), which stays open meanwhile.
    void withDescriptor(const std::function<void(int)>& use);

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace platform::kernel32
