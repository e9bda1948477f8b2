#include "kernel32/ReportLog.h"

#include <chrono>
#include <ctime>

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
        // Stamped with the local time, as the program's own lines are; one call under the FILE's
        // own lock, so that a line of the program's never cuts into it.
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        const std::string stamped = std::string(stamp, n) + line;
        std::fwrite(stamped.data(), 1, stamped.size(), file_);
        std::fflush(file_);
    }
}

}  // namespace platform::kernel32
