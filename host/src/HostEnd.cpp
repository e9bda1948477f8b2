#include "HostEnd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace host {

namespace {

// What the handler writes: in one write, so that a stop is read whole.
struct tStop {
    int signal;
    int code;
    pid_t sender;
};

// Where the handler writes: a signal handler has nothing else to reach it by.
int stopPipe = -1;

void onStopSignal(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    const tStop stop{signal, info ? info->si_code : 0, info ? info->si_pid : 0};
    [[maybe_unused]] const ssize_t n = ::write(stopPipe, &stop, sizeof stop);
    errno = saved;
}

std::string nameOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "gone" : name;
}

}  // namespace

void catchStopSignals(int stopPipeWriteEnd) {
    stopPipe = stopPipeWriteEnd;
    struct sigaction action{};
    action.sa_sigaction = onStopSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The terminal it was started from closing is a stop like any other.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

std::string stopCause(int stopPipeReadEnd) {
    pollfd ready{stopPipeReadEnd, POLLIN, 0};
    tStop stop{};
    if (::poll(&ready, 1, 0) != 1 || ::read(stopPipeReadEnd, &stop, sizeof stop) != static_cast<ssize_t>(sizeof stop))
        return {};
    const char* name = ::sigabbrev_np(stop.signal);
    std::string cause = " by " + (name ? std::string("SIG") + name : std::to_string(stop.signal));
    // Only a signal a process sent names its sender; a terminal's keys and hang-up are the system's.
    if (stop.code == SI_USER || stop.code == SI_QUEUE || stop.code == SI_TKILL)
        cause += " from process " + std::to_string(stop.sender) + " (" + nameOf(stop.sender) + ")";
    return cause;
}

ServingNote::ServingNote(int lockFd, const std::function<void(const std::string&)>& tell) : lockFd_(lockFd) {
    char found[128] = {};
    const ssize_t n = ::pread(lockFd_, found, sizeof found - 1, 0);
    long pid = 0;
    long long since = 0;
    if (n > 0 && std::sscanf(found, "%ld %lld", &pid, &since) == 2) {
        const std::time_t at = static_cast<std::time_t>(since);
        std::tm local{};
        localtime_r(&at, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        tell("zt-kernel: the last zt-kernel on this root (process " + std::to_string(pid) + ", serving since " + stamp +
             ") ended unclean, without stopping: killed outright, or a crash\n");
    }
    if (::ftruncate(lockFd_, 0) != 0) return;
    const std::string note = std::to_string(::getpid()) + " " + std::to_string(static_cast<long long>(std::time(nullptr))) + "\n";
    [[maybe_unused]] const ssize_t written = ::pwrite(lockFd_, note.data(), note.size(), 0);
}

ServingNote::~ServingNote() { [[maybe_unused]] const int ignored = ::ftruncate(lockFd_, 0); }

}  // namespace host
