#pragma once
// What ends a run from outside: a stop signal (Ctrl+C, Ctrl+\, a kill, a hang-up), or its terminal going
// away. When `make run` holds the terminal, a closed terminal sends its hang-up to make alone,
// which does not pass it on; but the terminal's end shows on the descriptor of it that every
// process of the session holds, so the run watches that as well.
#include <poll.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace run {

enum class eStop { None, Interrupt, Terminate, HangUp };

class StopWatch {
public:
    // Blocks the stop signals in this process (taken from a descriptor instead; the programs the
    // run starts get them at their default) and keeps a descriptor of the terminal, if any.
    StopWatch();
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // The descriptors to poll, appended to fds.
    void addTo(std::vector<pollfd>& fds) const;
    // After a poll of fds: what asked the run to stop (a signal read, or the terminal gone).
    eStop seen(const std::vector<pollfd>& fds);
    // What stopped the run, for the user: "SIGTERM from process 4242 (kill)", "its terminal
    // closing"; empty before a stop. starter: the process that started the run, named as such.
    std::string cause(pid_t starter = 0) const;

private:
    int signals_ = -1;
    int terminal_ = -1;
    // The first stop seen: its signal (0: the terminal went), and the process that sent it with
    // its name as it was then (0: the system, or the terminal's keys).
    bool stopped_ = false;
    int signal_ = 0;
    int code_ = 0;
    pid_t sender_ = 0;
    std::string senderName_;
};

}  // namespace run
