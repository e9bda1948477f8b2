#include "platform/TiedStart.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The files the program may be, in the order they are tried: the name itself when it holds a
// slash, else the name in each folder of this process's PATH (an empty one: the current folder).
std::vector<std::string> filesFor(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/bin:/usr/bin";
    std::vector<std::string> files;
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t colon = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, colon - at);
        files.push_back((folder.empty() ? "." : folder) + "/" + program);
        at = colon + 1;
    }
    return files;
}

struct tPrepared {
    std::vector<std::string> fileNames;
    std::vector<const char*> files;
    std::vector<char*> argv, envp;
    // (its number, a copy above every number a descriptor goes to): put in place from there, no
    // descriptor still to be put is closed by one put before it.
    std::vector<std::pair<int, int>> staged;
    pid_t parent = 0;
    pid_t starter = 0;
    int told = -1;  // where the program's failure to start is written (closed at its start)
};

// A copy of fd at the lowest free number from `from` on, closed at the program's start. A number
// at or past the limit is the limit's doing as much as a table that is full.
int copyFrom(int fd, int from) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, from);
    if (copy < 0 && errno == EINVAL && from >= descriptorLimit()) errno = EMFILE;
    return copy;
}

void release(tPrepared& prepared) {
    for (const auto& [target, high] : prepared.staged)
        if (high >= 0) ::close(high);
    prepared.staged.clear();
    if (prepared.told >= 0) ::close(prepared.told);
    prepared.told = -1;
}

// In the new process, up to the program's start: system calls alone, as after a fork in a program
// with threads.
[[noreturn]] void becomeProgram(const tTiedStart& how, const tPrepared& prepared) {
    if (!DETAIL::tieToStarter(how.parentDeathSignal, prepared.parent, prepared.starter)) ::_exit(127);
    int failure = 0;
    if (how.group == eTiedGroup::Session && ::setsid() < 0) failure = errno;
    if (how.group == eTiedGroup::Own && ::setpgid(0, 0) != 0) failure = errno;
    if (failure == 0 && !how.folder.empty() && ::chdir(how.folder.c_str()) != 0) failure = errno;
    // dup2 leaves the copy open at the program's start, whatever the original's flag.
    for (const auto& [target, high] : prepared.staged)
        if (failure == 0 && ::dup2(high, target) < 0) failure = errno;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    // Refused for SIGKILL, SIGSTOP and those the C library keeps for itself: none is changed.
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // As a shell does: a file that is not there is looked for further, and so is one there that
    // may not be run, which is told unless a later one runs.
    bool refused = false;
    for (std::size_t i = 0; failure == 0 && i < prepared.files.size(); ++i) {
        ::execve(prepared.files[i], prepared.argv.data(), prepared.envp.data());
        if (errno == EACCES) refused = true;
        else if (errno != ENOENT && errno != ENOTDIR) failure = errno;
    }
    if (failure == 0) failure = refused ? EACCES : ENOENT;
    [[maybe_unused]] const ssize_t n = ::write(prepared.told, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

namespace DETAIL {

bool tieToStarter(int signal, pid_t starterProcess, pid_t starterThread) {
    if (signal != 0 && ::prctl(PR_SET_PDEATHSIG, signal) != 0) return false;
    // A process that ended before leaves this one to another: its end is never signalled.
    if (::getppid() != starterProcess) return false;
    // A thread that ended before leaves this one to another thread of its process, which the
    // process's number does not tell: the thread itself is asked for.
    return starterThread == 0 || ::syscall(SYS_tgkill, starterProcess, starterThread, 0) == 0;
}

}  // namespace DETAIL

long descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long>(limit.rlim_cur);
}

bool tieToParent(int signal, pid_t parent) { return DETAIL::tieToStarter(signal, parent, 0); }

int startTied(const tTiedStart& how, pid_t* pid) {
    if (how.arguments.empty()) return EINVAL;
    tPrepared prepared;
    prepared.fileNames = filesFor(how.arguments.front());
    for (const std::string& file : prepared.fileNames) prepared.files.push_back(file.c_str());
    for (const std::string& a : how.arguments) prepared.argv.push_back(const_cast<char*>(a.c_str()));
    prepared.argv.push_back(nullptr);
    for (const std::string& e : how.environment) prepared.envp.push_back(const_cast<char*>(e.c_str()));
    prepared.envp.push_back(nullptr);
    // Just above the highest number given out (and the standard three), so that a low limit of
    // descriptors leaves room.
    int above = 3;
    for (const auto& [target, source] : how.descriptors) above = std::max(above, target + 1);
    for (const auto& [target, source] : how.descriptors) {
        const int high = copyFrom(source, above);
        if (high < 0) {
            const int error = errno;
            release(prepared);
            return error;
        }
        prepared.staged.emplace_back(target, high);
    }
    int told[2] = {-1, -1};
    if (::pipe2(told, O_CLOEXEC) != 0 || (prepared.told = copyFrom(told[1], above)) < 0) {
        const int error = errno;
        for (const int end : told)
            if (end >= 0) ::close(end);
        release(prepared);
        return error;
    }
    ::close(told[1]);
    prepared.parent = ::getpid();
    prepared.starter = static_cast<pid_t>(::syscall(SYS_gettid));
    const pid_t child = ::fork();
    if (child == 0) becomeProgram(how, prepared);
    const int forkError = errno;
    release(prepared);
    if (child < 0) {
        ::close(told[0]);
        return forkError;
    }
    // Nothing to read once the program has started: the pipe closes with its start.
    int failure = 0;
    ssize_t n;
    while ((n = ::read(told[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return failure;
    }
    *pid = child;
    return 0;
}

}  // namespace platform
