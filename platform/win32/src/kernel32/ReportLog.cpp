#include "kernel32/ReportLog.h"

namespace platform::kernel32 {

void ReportLog::set(std::FILE* file) {
    std::lock_guard<std::mutex> g(mutex_);
    file_ = file;
}

void ReportLog::report(const std::string& prefix, const std::string& text) {
    const std::string line = prefix + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::lock_guard<std::mutex> g(mutex_);
    if (file_) {
        // One call under the FILE's own lock: a line of the program's never cuts into it.
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
}

void ReportLog::withDescriptor(const std::function<void(int)>& use) {
    std::lock_guard<std::mutex> g(mutex_);
    if (file_) std::fflush(file_);
    use(file_ ? ::fileno(file_) : -1);
}

}  // namespace platform::kernel32
