#include "StopWatch.h"

#include <csignal>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace run {

StopWatch::StopWatch() {
    sigset_t stops;
    sigemptyset(&stops);
    // SIGQUIT (Ctrl+\) too: its default action would end the run at once and leave what it
    // started to end by itself.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    signals_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    for (int fd = 0; fd <= 2 && terminal_ < 0; ++fd)
        if (::isatty(fd)) terminal_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

StopWatch::~StopWatch() {
    if (signals_ >= 0) ::close(signals_);
    if (terminal_ >= 0) ::close(terminal_);
}

void StopWatch::addTo(std::vector<pollfd>& fds) const {
    fds.push_back({signals_, POLLIN, 0});
    // No events asked: a terminal still there reports nothing, one hung up reports POLLHUP.
    if (terminal_ >= 0) fds.push_back({terminal_, 0, 0});
}

eStop StopWatch::seen(const std::vector<pollfd>& fds) {
    eStop stop = eStop::None;
    for (const pollfd& p : fds) {
        if (p.fd == terminal_ && terminal_ >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            stop = eStop::HangUp;
        } else if (p.fd == signals_ && (p.revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                stop = info.ssi_signo == SIGINT ? eStop::Interrupt : info.ssi_signo == SIGHUP ? eStop::HangUp : eStop::Terminate;
        }
    }
    return stop;
}

}  // namespace run
