// The presenter's reports and the log they go to besides standard error.
#include "user32/PresenterLog.h"

#include "platform/PresenterLog.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform::user32 {
namespace {

struct tPresenterLog {
    std::mutex mutex;
    int fd = -1;
};

tPresenterLog& presenterLog() {
    static tPresenterLog* log = new tPresenterLog;  // never destroyed: the presenter may report late
    return *log;
}

}  // namespace

void presenterReport(const std::string& text) {
    const std::string line = "presenter: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    tPresenterLog& log = presenterLog();
    std::lock_guard<std::mutex> g(log.mutex);
    if (log.fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(log.fd, line.data(), line.size());
    }
}

}  // namespace platform::user32

namespace platform {

void setPresenterLog(std::FILE* file) {
    user32::tPresenterLog& log = user32::presenterLog();
    std::lock_guard<std::mutex> g(log.mutex);
    if (log.fd >= 0) ::close(log.fd);
    log.fd = file ? ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 3) : -1;
}

}  // namespace platform
