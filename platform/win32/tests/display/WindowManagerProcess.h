#pragma once
// A window manager on a test's own display, as a user's desktop has one: it frames, iconifies and
// restores the windows. Gone with the object (with all it started). Empty why() when it manages
// the screen; else why not (not installed, or it did not take the screen). Each runs with a home
// folder of its own, so that what it writes there stays out of the user's.
#include "TiedSpawn.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

enum class eWindowManager { Openbox, Metacity, Xfwm4, Fluxbox, Icewm };

class WindowManagerProcess {
public:
    WindowManagerProcess(Display* display, const std::string& name, eWindowManager which) : mName(nameOf(which)) {
        if (!installed(mName) || (which == eWindowManager::Xfwm4 && !installed("dbus-run-session"))) {
            mWhy = mName + " is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        // In the test's own folder, which goes with the test program.
        std::string folder = (std::filesystem::temp_directory_path() / "zt-wm-home-XXXXXX").string();
        if (::mkdtemp(folder.data())) mHome = folder;
        // fluxbox restores the user's wallpaper at its start through a helper that, finding no
        // program to set it with, puts up a message window seconds later (later still on a loaded
        // machine), which covers windows and takes the focus in the middle of a test. The helper
        // is told to set wallpapers with `true`: there is none to restore, and nothing is shown.
        if (which == eWindowManager::Fluxbox && !mHome.empty() && ::mkdir((mHome + "/.fluxbox").c_str(), 0700) == 0)
            std::ofstream(mHome + "/.fluxbox/lastwallpaper") << "wpsetters true\n";
        platform::testing::tChildStart start;
        start.environment = {"DISPLAY=" + name, "HOME=" + mHome};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "HOME=", 5) != 0) start.environment.emplace_back(*e);
        start.arguments = argumentsOf(which, mHome);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        start.files = {{1, {}, 0, devnull}, {2, {}, 0, devnull}};
        // A group of its own: xfwm4 comes with the session bus it needs, and both go together.
        start.group = platform::testing::eProcessGroup::Own;
        // Tied to the test's main thread, which starts it, so that it ends with the test program
        // however that ends: killed outright, as its destructor ends it (a manager may ignore
        // SIGTERM or hang in its handler, and fluxbox outlives its display). Not xfwm4's bus
        // launcher: it ends by any signal without ending its bus daemon, which would stay for good;
        // xfwm4 ends with the test's display, which is tied, and the launcher then ends the bus.
        start.parentDeathSignal = which == eWindowManager::Xfwm4 ? 0 : SIGKILL;
        if (platform::testing::spawnTied(start, &mPid) != 0) {
            mPid = -1;
            mWhy = mName + " did not start";
        }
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!framed() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!framed()) mWhy = mName + " did not take the screen";
        XDestroyWindow(display, probe);
        XSync(display, False);
    }
    ~WindowManagerProcess() {
        if (mPid > 0) {
            // The whole group is asked to end, and what still runs after a while is made to: not
            // only the group's first process counts. xfwm4's launcher ends at once while xfwm4
            // itself may hang in its handler of the signal, and would go on managing the display
            // under the next test's window manager (fluxbox at times ignores the signal). The
            // first process is reaped last, so that the group's number stays this group's.
            ::kill(-mPid, SIGTERM);
            waitForGroup();
            ::kill(-mPid, SIGKILL);
            waitForGroup();
            int status;
            ::waitpid(mPid, &status, 0);
        }
        if (!mHome.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(mHome, ignored);
        }
    }
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;

    const std::string& why() const { return mWhy; }
    // Ends it as `kill -9` does: it tidies nothing up on the display; the server alone lets go of
    // its windows and gives back the ones it framed. Reaped as ever when it goes.
    void killOutright() const {
        if (mPid > 0) ::kill(-mPid, SIGKILL);
    }
    const std::string& name() const { return mName; }
    // The first process of its group (the bus's launcher for xfwm4), which the group is named by.
    pid_t pid() const { return mPid; }
    const std::string& home() const { return mHome; }

    static std::string nameOf(eWindowManager which) {
        switch (which) {
        case eWindowManager::Openbox: return "openbox";
        case eWindowManager::Metacity: return "metacity";
        case eWindowManager::Xfwm4: return "xfwm4";
        case eWindowManager::Fluxbox: return "fluxbox";
        case eWindowManager::Icewm: return "icewm";
        }
        return {};
    }

private:
    static std::vector<std::string> argumentsOf(eWindowManager which, const std::string& home) {
        switch (which) {
        case eWindowManager::Openbox: return {"openbox", "--sm-disable"};
        case eWindowManager::Metacity: return {"metacity", "--sm-disable"};
        // Its settings daemon is reached through a session bus, which listens in its home folder.
        case eWindowManager::Xfwm4:
            return {"dbus-run-session", "--config-file=" + sessionBusConfiguration(home), "--", "xfwm4",
                    "--compositor=off", "--sm-client-disable"};
        case eWindowManager::Fluxbox: return {"fluxbox"};
        case eWindowManager::Icewm: return {"icewm"};
        }
        return {};
    }
    // A session bus as the system's own, but listening in the folder given instead of in /tmp,
    // where its socket would stay: the bus is ended with its group before it removes it.
    static std::string sessionBusConfiguration(const std::string& folder) {
        const std::string path = folder + "/session-bus.conf";
        std::ofstream(path) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <keep_umask/>\n"
                               "  <listen>unix:dir=" << folder << "</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <standard_session_servicedirs/>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";
        return path;
    }
    // Waits, up to 3 s, until no process of the group runs (its first process, not yet reaped,
    // may be left as a zombie).
    void waitForGroup() const {
        for (int i = 0; i < 300 && groupRuns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool groupRuns() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // "pid (name) state parent group ...": the name may hold spaces and parentheses.
            const std::size_t nameEnd = line.rfind(')');
            if (nameEnd == std::string::npos) continue;
            std::istringstream fields(line.substr(nameEnd + 1));
            char state = 0;
            long parent = 0, group = 0;
            if (fields >> state >> parent >> group && group == mPid && state != 'Z') return true;
        }
        return false;
    }
    static bool installed(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::string paths = path ? path : "/usr/bin:/bin";
        for (std::size_t start = 0; start <= paths.size();) {
            const std::size_t end = std::min(paths.find(':', start), paths.size());
            if (::access((paths.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
            start = end + 1;
        }
        return false;
    }

    pid_t mPid = -1;
    std::string mName;
    std::string mWhy;
    std::string mHome;
};
