#include "CapturedOutput.h"

#include "RunFiles.h"

#include "platform/PlatformRoot.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace run {

namespace {

// How long the output is still read after the program's end, for what is left in the pipe, when
// a program of its own keeps the pipe open (Xvfb's keyboard compiler, say, still at work when
// Xvfb was killed): the run's end does not wait on such a program.
constexpr auto kGrace = std::chrono::seconds(1);

}  // namespace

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
    : read_(readEnd), write_(writeEnd), log_(log) {}

CapturedOutput::~CapturedOutput() { finish(); }

void CapturedOutput::takeFrom(const Child& program) {
    closeWriteEnd();
    const int ended = program.descriptor();
    reader_ = std::thread([this, ended] { take(ended); });
}

void CapturedOutput::closeWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
}

// Read until every copy of the write end has closed, which is at the program's end unless a
// program it started holds one still; from the program's end (ended readable), for its grace at
// most.
void CapturedOutput::take(int ended) {
    char buffer[65536];
    bool over = false;
    std::chrono::steady_clock::time_point until;
    for (;;) {
        pollfd fds[2] = {{read_, POLLIN, 0}, {ended, POLLIN, 0}};
        int timeoutMs = -1;
        if (over) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            timeoutMs = static_cast<int>(left.count());
        }
        const int ready = ::poll(fds, over ? 1 : 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (!over && fds[1].revents != 0) {
            over = true;
            until = std::chrono::steady_clock::now() + kGrace;
        }
        if (fds[0].revents == 0) continue;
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
    if (reader_.joinable()) reader_.join();
    std::fclose(log_);
    log_ = nullptr;
    ::close(read_);
}

}  // namespace run
