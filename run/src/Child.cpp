#include "Child.h"

#include "platform/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

}  // namespace

std::unique_ptr<Child> Child::start(const tStart& how, std::string& error) {
    const std::string& program = how.arguments.at(0);
    std::vector<int> staged;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [target, source] : how.descriptors) {
        const int high = ::fcntl(source, F_DUPFD_CLOEXEC, kAboveAll);
        staged.push_back(high);
        posix_spawn_file_actions_adddup2(&actions, high, target);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : how.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : how.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const platform::SpawnAttributes attributes(how.session == eSession::Own ? POSIX_SPAWN_SETSID : 0);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, attributes.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : staged)
        if (fd >= 0) ::close(fd);
    if (failed != 0) {
        error = program + ": " + std::strerror(failed);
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
    return std::unique_ptr<Child>(new Child(pid, pidfd));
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

void Child::stop(int graceMs) {
    signal(SIGTERM);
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
