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

class XvfbServer {
public:
    // Started from the thread that lives as long as the server is to (a test's main thread).
    XvfbServer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // Xvfb writes the number it took to the descriptor it is told, the one it gets as 3.
        // -noreset: the server stays up when its last client leaves, so a client may come again.
        platform::testing::tChildStart start;
        start.arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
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
