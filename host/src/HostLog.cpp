#include "HostLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {
namespace {

// The log names devices and their serial numbers: only its user reads it, also where an older
// run left it readable by everyone.
const std::string& madePrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    return path;
}

}  // namespace

HostLog::HostLog(const std::string& path) : file_(madePrivate(path), std::ios::app) {}

std::string HostLog::stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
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
    std::string out;
    for (char c : text) {
        if (atLineStart_) out += stamp();
        out += c;
        atLineStart_ = c == '\n';
    }
    file_ << out << std::flush;
}

}  // namespace platform::host
