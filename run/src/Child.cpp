#include "Child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace run {

namespace {

// The process-descriptor calls, by their system calls (this C library's header for them lacks C
// linkage for C++).
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int pidfd, int number) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0)); }

// Where the descriptors a child gets wait while they are put in place: above any number they go
// to, so that putting one there never closes another still to be put.
constexpr int kAboveAll = 64;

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
    std::vector<const char*> files;
    std::vector<char*> argv, envp;
    std::vector<std::pair<int, int>> staged;  // (its number, the descriptor above all)
    pid_t parent = 0;
    int told = -1;  // where the program's failure to start is written (closed at its start)
};

// In the new process, up to the program's start: system calls alone, as after a fork. Whatever
// the run blocks or ignores, the program starts with no signal blocked and every signal at its
// default action, as a program started from a shell does.
[[noreturn]] void becomeProgram(const Child::tStart& how, const tPrepared& prepared) {
    // From here on the system tells it of the run's end; a run that ended before is seen here.
    if (::prctl(PR_SET_PDEATHSIG, how.parentDeathSignal) != 0 || ::getppid() != prepared.parent) ::_exit(127);
    int failure = 0;
    if (how.session == eSession::Own && ::setsid() < 0) failure = errno;
    for (const auto& [target, high] : prepared.staged)
        if (failure == 0 && ::dup2(high, target) < 0) failure = errno;
    struct sigaction byDefault{};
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
    [[maybe_unused]] ssize_t n = ::write(prepared.told, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace

std::unique_ptr<Child> Child::start(const tStart& how, std::string& error) {
    const std::string& program = how.arguments.at(0);
    const std::vector<std::string> files = filesFor(program);
    tPrepared prepared;
    for (const std::string& file : files) prepared.files.push_back(file.c_str());
    for (const std::string& a : how.arguments) prepared.argv.push_back(const_cast<char*>(a.c_str()));
    prepared.argv.push_back(nullptr);
    for (const std::string& e : how.environment) prepared.envp.push_back(const_cast<char*>(e.c_str()));
    prepared.envp.push_back(nullptr);
    for (const auto& [target, source] : how.descriptors)
        prepared.staged.emplace_back(target, ::fcntl(source, F_DUPFD_CLOEXEC, kAboveAll));
    int told[2] = {-1, -1};
    if (::pipe2(told, O_CLOEXEC) == 0) {
        prepared.told = ::fcntl(told[1], F_DUPFD_CLOEXEC, kAboveAll);
        ::close(told[1]);
    }
    prepared.parent = ::getpid();
    const pid_t pid = told[0] >= 0 && prepared.told >= 0 ? ::fork() : -1;
    if (pid == 0) becomeProgram(how, prepared);
    const int forkError = errno;
    for (const auto& [target, high] : prepared.staged)
        if (high >= 0) ::close(high);
    if (prepared.told >= 0) ::close(prepared.told);
    if (pid < 0) {
        if (told[0] >= 0) ::close(told[0]);
        error = program + ": " + std::strerror(forkError);
        return nullptr;
    }
    // Nothing to read once the program has started (the pipe closes with its start).
    int failure = 0;
    ssize_t n;
    while ((n = ::read(told[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        ::waitpid(pid, nullptr, 0);
        error = program + ": " + std::strerror(failure);
        return nullptr;
    }
    // It is this process's child and not yet waited for: the number is still its own.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        error = program + ": " + std::strerror(errno);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Child>(new Child(pid, pidfd, how));
}

Child::~Child() {
    if (!reaped_) stop();
    ::close(pidfd_);
}

void Child::reap(bool block) {
    if (reaped_) return;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (got != pid_) return;
    reaped_ = true;
    status_ = status;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Child::ended() {
    reap(false);
    return reaped_;
}

std::string Child::howItEnded() const {
    if (WIFSIGNALED(status_)) {
        const char* name = ::sigabbrev_np(WTERMSIG(status_));
        return std::string("signal ") + (name ? std::string("SIG") + name : std::to_string(WTERMSIG(status_)));
    }
    return "status " + std::to_string(code_);
}

void Child::signal(int number) {
    if (!ended()) pidfdSignal(pidfd_, number);
}

void Child::stop() {
    signal(stopSignal_);
    int graceMs = graceMs_;
    pollfd p{pidfd_, POLLIN, 0};
    while (!ended()) {
        if (::poll(&p, 1, graceMs) == 0) {
            pidfdSignal(pidfd_, SIGKILL);
            graceMs = -1;
        }
    }
}

std::vector<std::string> environmentWith(std::vector<std::string> environment, const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        const std::size_t equals = change.find('=');
        const std::string name = change.substr(0, equals) + "=";
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& v) { return v.rfind(name, 0) == 0; }),
                          environment.end());
        if (equals != std::string::npos) environment.push_back(change);
    }
    return environment;
}

std::vector<std::string> ownEnvironment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    return environment;
}

}  // namespace run
