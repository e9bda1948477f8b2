#pragma once
// A window manager (openbox) on a test's own display, as a user's desktop has one: it frames,
// iconifies and restores the windows. Gone with the object. Empty why() when it manages the
// screen; else why not (not installed, or it did not take the screen).
#include "platform/Spawn.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class OpenboxManager {
public:
    OpenboxManager(Display* display, const std::string& name) {
        std::vector<std::string> variables{"DISPLAY=" + name};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) variables.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        const char* argv[] = {"openbox", "--sm-disable", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
        const platform::SpawnAttributes attributes;
        if (posix_spawnp(&mPid, "openbox", &actions, attributes.get(), const_cast<char**>(argv), envp.data()) != 0) {
            mPid = -1;
            mWhy = "openbox is not installed (scripts/install-deps.sh installs it)";
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(devnull);
        if (mPid <= 0) return;
        // It manages windows once a window mapped now gets its frame.
        const ::Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display, probe);
        XSync(display, False);
        const auto framed = [&] {
            ::Window root, parent, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, probe, &root, &parent, &children, &count)) return false;
            if (children) XFree(children);
            return parent != root;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!framed() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!framed()) mWhy = "openbox did not take the screen";
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    ~OpenboxManager() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGTERM);
        int status;
        ::waitpid(mPid, &status, 0);
    }
    OpenboxManager(const OpenboxManager&) = delete;
    OpenboxManager& operator=(const OpenboxManager&) = delete;

    const std::string& why() const { return mWhy; }

private:
    pid_t mPid = -1;
    std::string mWhy;
};
