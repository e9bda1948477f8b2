#pragma once
// An Xvfb of the test's own on a display number the server picks itself (-displayfd), so tests
// running side by side never share one. Gone with the object, and with the test program however
// that ends: a program killed at its time-out or ended by a sanitizer's report runs no
// destructor, and its server would otherwise stay up for good.
#include "TiedSpawn.h"

#include <X11/Xlib.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class XvfbServer {
public:
    // ownIpc: in an IPC namespace of its own (unshare(1), which needs root), as a server in a
    // container or a sandbox beside the program is: it offers shared memory but cannot attach the
    // program's segments. depth: of the screen's default visual, in bits. Started from the thread
    // that lives as long as the server is to (a test's main thread).
    explicit XvfbServer(bool ownIpc = false, int depth = 24) {
        const std::string screen = "1024x768x" + std::to_string(depth);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // Xvfb writes the number it took to the descriptor it is told, the one it gets as 3.
        // -noreset: the server stays up when its last client leaves, so a client may come again.
        platform::testing::tChildStart start;
        if (ownIpc) start.arguments = {"unshare", "--ipc"};
        for (const char* a : {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset"})
            start.arguments.push_back(a);
        start.files = {{1, "/dev/null", O_WRONLY}, {2, "/dev/null", O_WRONLY}, {3, {}, 0, fds[1]}};
        pid_t pid = 0;
        if (platform::testing::spawnTied(start, &pid) == 0) mPid = pid;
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
    pid_t mPid = -1;
    std::string mName;
};
