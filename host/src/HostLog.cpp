/*
 * Writes text to the log file under one lock, stamping each line's start, and flushes after each
 * write.
 */
#include "HostLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace host {

HostLog::HostLog(std::FILE* file) : file_(file, std::fclose) {}

std::string HostLog::stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the second: at 35.123 seconds this is 123, appended as ".123 " after
    // the 19 characters strftime writes.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d ", static_cast<int>(ms));
    return text;
}

void HostLog::write(const std::string& text) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!file_) return;
    std::string out;
    for (char c : text) {
        if (atLineStart_) out += stamp();
        out += c;
        // atLineStart_ outlives the call, so pieces "a" and "b\n" get one stamp.
        atLineStart_ = c == '\n';
    }
    std::fwrite(out.data(), 1, out.size(), file_.get());
    std::fflush(file_.get());
}

}  // namespace host
