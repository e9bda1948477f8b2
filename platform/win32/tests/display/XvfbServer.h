#pragma once
// An Xvfb of the test's own on a display number the server picks itself (-displayfd), so tests
// running side by side never share one. Gone with the object.
#include "platform/Spawn.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server stays up when its last client leaves, so a client may come again.
        const char* argv[] = {"Xvfb",     "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp",       "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
        const platform::SpawnAttributes attributes;
        if (posix_spawnp(&mPid, "Xvfb", &actions, attributes.get(), const_cast<char**>(argv), environ) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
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

private:
    pid_t mPid = -1;
    std::string mName;
};
