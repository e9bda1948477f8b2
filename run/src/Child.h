#pragma once
// A program the run started, held by a process descriptor from its start: a signal sent through
// it reaches that process or none, never one that took its number after it ended. However the run
// ends, the program learns of it: one the run stops is asked to end, and killed if it does not; if
// the run itself is killed, the system sends the program its parent's-death signal (the run starts
// every program from its one thread, which lives as long as the run does).
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace run {

enum class eSession { Own, Terminals };

class Child {
public:
    struct tStart {
        std::vector<std::string> arguments;  // the program first
        std::vector<std::string> environment;  // "NAME=value", all of it
        // Descriptors the program gets: (its number, this process's descriptor).
        std::vector<std::pair<int, int>> descriptors;
        // Own: a session of its own, apart from the terminal; Terminals: in the run's process
        // group, so that the terminal's Ctrl+C reaches it.
        eSession session = eSession::Own;
        // What asks it to end, and how long it is given to before it is killed.
        int stopSignal = SIGTERM;
        int graceMs = 10000;
        // What the system sends it when the run ends without stopping it (killed, say).
        int parentDeathSignal = SIGTERM;
    };

    // Null, with "<program>: <why>" in error, when it did not start.
    static std::unique_ptr<Child> start(const tStart& how, std::string& error);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the process has ended.
    int descriptor() const { return pidfd_; }
    // Whether it has ended (reaped then, once); does not block.
    bool ended();
    // How it ended: "status N" or "signal NAME"; its exit code, or 128 + the signal.
    std::string howItEnded() const;
    int exitCode() const { return code_; }
    // Asks it to end (its stop signal) and waits for it; killed when it does not end within its
    // grace.
    void stop();
    // Sends the signal to it, unless it ended.
    void signal(int number);

private:
    Child(pid_t pid, int pidfd, const tStart& how)
        : pid_(pid), pidfd_(pidfd), stopSignal_(how.stopSignal), graceMs_(how.graceMs) {}
    void reap(bool block);

    pid_t pid_;
    int pidfd_;
    int stopSignal_;
    int graceMs_;
    bool reaped_ = false;
    int status_ = 0;
    int code_ = 0;
};

// The environment given with each "NAME=value" of changes set in it (a bare "NAME": unset).
std::vector<std::string> environmentWith(std::vector<std::string> environment, const std::vector<std::string>& changes);
// This process's environment.
std::vector<std::string> ownEnvironment();

}  // namespace run
