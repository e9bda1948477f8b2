#include "StopWatch.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

namespace {

std::string signalName(int number) {
    const char* name = ::sigabbrev_np(number);
    return name ? std::string("SIG") + name : "signal " + std::to_string(number);
}

// The name a process goes by now (its command's, as ps shows it); empty once it has gone.
std::string nameOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

eStop StopWatch::seen(const std::vector<pollfd>& fds) {
    eStop stop = eStop::None;
    for (const pollfd& p : fds) {
        if (p.fd == terminal_ && terminal_ >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            stop = eStop::HangUp;
            stopped_ = true;
        } else if (p.fd == signals_ && (p.revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                stop = info.ssi_signo == SIGINT ? eStop::Interrupt : info.ssi_signo == SIGHUP ? eStop::HangUp : eStop::Terminate;
                if (stopped_) continue;
                stopped_ = true;
                signal_ = static_cast<int>(info.ssi_signo);
                code_ = info.ssi_code;
                // Only a signal a process sent names its sender; the terminal's keys are the system's.
                if (code_ == SI_USER || code_ == SI_QUEUE || code_ == SI_TKILL) {
                    sender_ = static_cast<pid_t>(info.ssi_pid);
                    senderName_ = nameOf(sender_);
                }
            }
        }
    }
    return stop;
}

std::string StopWatch::cause(pid_t starter) const {
    if (!stopped_) return {};
    if (signal_ == 0) return "its terminal closing";
    std::string cause = signalName(signal_);
    if (sender_ > 0) {
        cause += " from process " + std::to_string(sender_) + " (" + (senderName_.empty() ? "gone" : senderName_) + ")";
        // The system's signal to a program whose starter ended names the starter.
        if (starter > 0 && sender_ == starter) cause += ", which started the run and has ended";
    } else if (code_ == SI_KERNEL && (signal_ == SIGINT || signal_ == SIGQUIT)) {
        cause += signal_ == SIGINT ? " (Ctrl+C in its terminal)" : " (Ctrl+\\ in its terminal)";
    } else if (code_ == SI_KERNEL && signal_ == SIGHUP) {
        cause += " (its terminal hung up)";
    }
    return cause;
}

}  // namespace run
