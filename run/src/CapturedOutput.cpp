#include "CapturedOutput.h"

#include "RunFiles.h"

#include "platform/PlatformRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace run {

std::unique_ptr<CapturedOutput> CapturedOutput::open(const platform::Folder& logFolder, const std::string& name,
                                                     std::string& error) {
    // A file of its own for each run: whatever lay at the name (a link included) is replaced,
    // and the older part the last run's bound left is not this run's.
    const int fresh = openFresh(*logFolder, name, error);
    if (fresh < 0) return nullptr;
    ::close(fresh);
    ::unlinkat(logFolder->fd(), (name + ".1").c_str(), 0);
    std::FILE* log = platform::openPrivateLog(logFolder, name, error);
    if (!log) return nullptr;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = logFolder->pathOf(name) + ": " + std::strerror(errno);
        std::fclose(log);
        return nullptr;
    }
    return std::unique_ptr<CapturedOutput>(new CapturedOutput(ends[0], ends[1], log));
}

CapturedOutput::CapturedOutput(int readEnd, int writeEnd, std::FILE* log)
    : read_(readEnd), write_(writeEnd), log_(log), reader_([this] { take(); }) {}

CapturedOutput::~CapturedOutput() { finish(); }

void CapturedOutput::closeWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
}

// Read until every copy of the write end has closed: zt-kernel starts no program of its own, so
// the pipe ends when it does (and it does, stopped or killed).
void CapturedOutput::take() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(read_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), log_);
        std::fflush(log_);
    }
}

void CapturedOutput::finish() {
    if (!log_) return;
    closeWriteEnd();
    reader_.join();
    std::fclose(log_);
    log_ = nullptr;
    ::close(read_);
}

}  // namespace run
