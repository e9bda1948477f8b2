/*
 * Starts programs through platform::startTied and holds each one by a process descriptor opened
 * right after its start, so later signals and end checks go through that descriptor instead of the
 * reusable pid. reap() takes the exit status once, either blocking or not; ended() checks without
 * blocking; stop() sends the stop signal and kills the program after its grace. The destructor
 * stops a program not yet reaped before it closes the descriptor. environmentWith and
 * ownEnvironment build the "NAME=value" lists that tStart takes.
 */
#include "Child.h"

#include "platform/TiedStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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

// Why the program did not start. A shortage of descriptors is the run's, not the program's: the
// limit is named.
std::string whyNotStarted(const std::string& program, int error) {
    const long limit = platform::descriptorLimit();
    // The descriptor limit is named only for EMFILE and only when it is known (limit >= 0); any
    // other failure gives the system's text for the error.
    if (error == EMFILE && limit >= 0)
        return "cannot start " + program + ": the limit of open descriptors, " + std::to_string(limit) +
               " (ulimit -n), is too low for the run";
    return program + ": " + std::strerror(error);
}

}  // namespace

std::unique_ptr<Child> Child::start(const tStart& how, std::string& error) {
    platform::tTiedStart tied;
    tied.arguments = how.arguments;
    tied.environment = how.environment;
    tied.descriptors = how.descriptors;
    // Terminals maps onto the platform's Starters group, which keeps the program in the run's
    // process group.
    tied.group = how.session == eSession::Own ? platform::eTiedGroup::Session : platform::eTiedGroup::Starters;
    tied.parentDeathSignal = how.parentDeathSignal;
    pid_t pid = 0;
    if (const int failure = platform::startTied(tied, &pid); failure != 0) {
        error = whyNotStarted(how.arguments.at(0), failure);
        return nullptr;
    }
    // It is this process's child and not yet waited for: the number is still its own.
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        // The errno here is pidfd_open's; the child is killed and waited for so that no unreaped
        // process is left behind.
        error = whyNotStarted(how.arguments.at(0), errno);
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
    // With WNOHANG, a program still running gives 0 and nothing changes; a failed wait also leaves
    // reaped_ false.
    if (got != pid_) return;
    reaped_ = true;
    status_ = status;
    // For example, exit(3) gives 3, and a kill by SIGTERM (15) gives 128 + 15 = 143.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Child::ended() {
    reap(false);
    return reaped_;
}

std::string Child::howItEnded() const {
    if (WIFSIGNALED(status_)) {
        // sigabbrev_np gives the name without its "SIG", such as "TERM" for "signal SIGTERM"; an
        // unknown number gives null, and then the number is shown.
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
        // poll returns 0 only when the grace passes with the process still running; it is then
        // killed and waited for with no limit (-1). Any other return loops back to ended().
        if (::poll(&p, 1, graceMs) == 0) {
            pidfdSignal(pidfd_, SIGKILL);
            graceMs = -1;
        }
    }
}

std::vector<std::string> environmentWith(std::vector<std::string> environment, const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        const std::size_t equals = change.find('=');
        // The '=' is added so that "PATH" does not match "PATHEXT=..."; a bare "NAME" has no '=',
        // so substr takes it whole and nothing is pushed back, which unsets it.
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
