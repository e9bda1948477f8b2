#pragma once
// An Xvfb of the test's own on a display number the server picks itself (-displayfd), so tests
// running side by side never share one. Gone with the object, and with the test program however
// that ends: a program killed at its time-out or ended by a sanitizer's report runs no
// destructor, and its server would otherwise stay up for good.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class XvfbServer {
public:
    // ownIpc: in an IPC namespace of its own (unshare(1), which needs root), as a server in a
    // container or a sandbox beside the program is: it offers shared memory but cannot attach the
    // program's segments. depth: of the screen's default visual, in bits.
    explicit XvfbServer(bool ownIpc = false, int depth = 24) {
        const std::string screen = "1024x768x" + std::to_string(depth);
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv;
        if (ownIpc) argv = {"unshare", "--ipc"};
        // -noreset: the server stays up when its last client leaves, so a client may come again.
        for (const char* a : {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                              "-noreset"})
            argv.push_back(a);
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t parent = ::getpid();
        mPid = ::fork();
        if (mPid == 0) startServer(argv.data(), fds[0], devnull, parent);
        ::close(devnull);
        ::close(fds[1]);
        std::string number;
        char c;
        while (mPid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (!number.empty()) mName = ":" + number;
    }
    ~XvfbServer() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGTERM);
        int status;
        ::waitpid(mPid, &status, 0);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return mName; }
    pid_t pid() const { return mPid; }

private:
    // In the new process, which runs only what is safe after a fork: the server ends when the
    // thread that started it does (a test's servers are started on its main thread, which ends
    // with the program), and starts as from a shell, with no signal blocked or ignored.
    [[noreturn]] static void startServer(const char* const* argv, int readEnd, int devnull, pid_t parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
        ::close(readEnd);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }

    pid_t mPid = -1;
    std::string mName;
};
