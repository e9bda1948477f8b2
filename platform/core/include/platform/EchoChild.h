#pragma once
// For benchmarks only: the floor of a round trip between two processes, a forked child that
// echoes every byte it reads on a Unix socket pair, and ends when the pair closes. Each end
// waits in poll() before it reads, as the record sockets do, so that neither wakes when the
// other reads: the fastest bare round trip, not one slowed by that extra wake-up.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

class EchoChild {
public:
    EchoChild() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(fds[0]);
            char c;
            pollfd p{fds[1], POLLIN, 0};
            while (::poll(&p, 1, -1) == 1 && ::read(fds[1], &c, 1) == 1)
                if (::write(fds[1], &c, 1) != 1) break;
            ::_exit(0);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~EchoChild() {
        if (fd_ >= 0) ::close(fd_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    EchoChild(const EchoChild&) = delete;
    EchoChild& operator=(const EchoChild&) = delete;

    // One byte there and back; false when the child is not there.
    bool ping() {
        char c = 1;
        pollfd p{fd_, POLLIN, 0};
        return fd_ >= 0 && ::write(fd_, &c, 1) == 1 && ::poll(&p, 1, -1) == 1 && ::read(fd_, &c, 1) == 1;
    }

private:
    int fd_ = -1;
    pid_t child_ = -1;
};

}  // namespace platform
