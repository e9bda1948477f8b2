#pragma once
// A child program spoken to a line at a time: commands on its standard input, answers read from
// its standard output. The named-mutex tests and benchmark drive their peer processes this way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace platform::testing {

class LinePeer {
public:
    // What ending the peer does: let it end by itself once its input closes, or kill it (a peer
    // that may be blocked in a wait).
    enum eEnd { WaitForIt, KillIt };

    LinePeer(const char* program, const std::string& argument, eEnd end, int lineTimeoutMs)
        : end_(end), lineTimeoutMs_(lineTimeoutMs) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~LinePeer() {
        ::close(to_);
        ::close(from_);
        if (pid_ <= 0) return;
        if (end_ == KillIt) ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    // A peer that died is told nothing: the write fails instead of ending this process.
    void say(const std::string& command) const {
        static const bool ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        (void)ignored;
        (void)!::write(to_, (command + "\n").c_str(), command.size() + 1);
    }
    // The next line it printed; empty when none came within the line time-out.
    std::string line() const {
        std::string text;
        char c;
        pollfd p{from_, POLLIN, 0};
        while (::poll(&p, 1, lineTimeoutMs_) == 1 && ::read(from_, &c, 1) == 1 && c != '\n') text.push_back(c);
        return text;
    }
    pid_t pid() const { return pid_; }
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    eEnd end_;
    int lineTimeoutMs_;
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

}  // namespace platform::testing
