// zt1cpl: the Zentrel control panel.
#include "QV/ControlPanelApp.h"
#include "QV/ControlPanelAppModule.h"
#include "QV/UIA/Application.h"
#include "platform/DesktopOpener.h"
#include "platform/Display.h"
#include "platform/MutexLog.h"
#include "platform/PlatformRoot.h"
#include "platform/PresenterLog.h"

#include <windows.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The process's module, made before the entry runs.
QV::ControlPanelAppModule module;

// The main window is titled with the program's title; so is a message box it shows, which is of
// the dialog class.
BOOL CALLBACK findMainWindow(HWND window, LPARAM found) {
    WCHAR title[64] = {};
    const int length = GetWindowTextW(window, title, 64);
    if (std::u16string(title, length > 0 ? length : 0) != QV::ControlPanelApp::kTitle) return TRUE;
    // A window that goes while it is looked at answers no class: it is not the main window either.
    WCHAR cls[16] = {};
    const int clsLength = GetClassNameW(window, cls, 16);
    if (clsLength <= 0 || std::u16string(cls, clsLength) == u"#32770") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Set when the program ends because its display went away: it then ends with exit code 1.
std::atomic<bool> displayLost{false};

// A line in the log, stamped with the local time, as the rest of the log is.
void writeStamped(std::FILE* log, const std::string& line) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(log, "%s zt1cpl: %s\n", stamp, line.c_str());
    std::fflush(log);
}

// Tells the user on standard error and in the log.
void tell(std::FILE* log, const std::string& line) {
    std::fprintf(stderr, "zt1cpl: %s\n", line.c_str());
    if (log) writeStamped(log, line);
}

// Keeps a line in the log, which says what happened after the fact; without a log, on standard
// error.
void note(std::FILE* log, const std::string& line) {
    if (log) writeStamped(log, line);
    else std::fprintf(stderr, "zt1cpl: %s\n", line.c_str());
}

// The log the signal watcher tells the stops in: set while the module holds it open.
struct tStopLog {
    std::mutex mutex;
    std::FILE* file = nullptr;

    void set(std::FILE* log) {
        std::lock_guard<std::mutex> hold(mutex);
        file = log;
    }
};

// What sent a stop signal: "SIGTERM from process 4242 (kill)", or the signal alone where the
// system gives no sender (the terminal's Ctrl+C).
std::string stopCause(const siginfo_t& info) {
    const char* abbreviation = sigabbrev_np(info.si_signo);
    std::string cause = abbreviation ? std::string("SIG") + abbreviation : std::to_string(info.si_signo);
    if (info.si_code != SI_USER && info.si_code != SI_QUEUE && info.si_code != SI_TKILL) return cause;
    std::ifstream comm("/proc/" + std::to_string(info.si_pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return cause + " from process " + std::to_string(info.si_pid) + " (" + (name.empty() ? "gone" : name) + ")";
}

// Here the system asks a program to end with SIGINT or SIGTERM (Ctrl+C, a session ending, a test
// stopping it), and the stand-in with SIGHUP when the X display it shows the windows on went
// away. Each becomes the Exit command of the menus, so the program ends as it does from
// File > Exit; before the main window exists, the UI thread's message loop is ended instead.
// A stop from outside is kept in the log with its sender: a panel that ended by itself for no
// reason seen was told to, and the log says by whom.
void watchTerminationSignals(DWORD uiThread, const std::shared_ptr<tStopLog>& stopLog) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked here, so in every thread made from now on; only the watcher takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, uiThread, stopLog] {
        siginfo_t info{};
        for (;;) {
            // Unlike sigwait, it ends its wait for a signal the process handles meanwhile.
            if (sigwaitinfo(&signals, &info) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The presenter's own SIGHUP says that the display went, which it tells itself.
            if (info.si_signo == SIGHUP && info.si_pid == ::getpid()) {
                displayLost = true;
            } else {
                if (info.si_signo == SIGHUP) displayLost = true;
                std::lock_guard<std::mutex> hold(stopLog->mutex);
                note(stopLog->file, "ending on " + stopCause(info));
            }
            HWND main = nullptr;
            EnumThreadWindows(uiThread, findMainWindow, reinterpret_cast<LPARAM>(&main));
            // A main window that went meanwhile takes no message: the loop is ended instead.
            if (!main || !PostMessageW(main, WM_COMMAND, +QV::UIA::eCommand::Exit, 0))
                PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
        }
    }).detach();
}

}  // namespace

int main() {
    // A write to a peer that went (the X server ending with the session, the desktop broker, the
    // host) fails where it is made, which handles it; SIGPIPE's default action would instead end
    // the panel at once, by a signal, before it can end as it should.
    ::signal(SIGPIPE, SIG_IGN);
    // A root, or a folder in it, that another user owns or can write to is not used at all.
    if (std::string refused; !platform::checkPlatformRoot(refused)) {
        std::fprintf(stderr, "zt1cpl: %s\n", refused.c_str());
        return 1;
    }
    // The UI thread's message queue is made before any stop signal is taken: a quit posted to a
    // thread that has none is lost, and the main window may be far off on a busy machine. The
    // queue keeps the quit until the message loop takes it.
    MSG none;
    PeekMessageW(&none, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const auto stopLog = std::make_shared<tStopLog>();
    watchTerminationSignals(GetCurrentThreadId(), stopLog);
    // The log under the platform root, beside the other programs' logs; without it the panel
    // runs on and tells standard error alone.
    std::string error;
    std::FILE* log = platform::openPrivateLog("zt1cpl.log", error);
    if (!log) std::fprintf(stderr, "zt1cpl: no log file: %s\n", error.c_str());
    // A desktop program: its windows go to the user's display, and without one it has nothing to
    // show, so it ends rather than run on unseen. Headless only when asked.
    if (platform::showWindowsOnDisplay(error) == platform::eDisplay::Missing) {
        tell(log, error);
        if (log) std::fclose(log);
        return 1;
    }
    stopLog->set(log);
    platform::setOpenerLog(log);
    platform::setPresenterLog(log);
    platform::setMutexLog(log);
    module.setLogFile(log);
    const int code = module.run(GetModuleHandleW(nullptr));
    // The module closes the log as the process ends, while the presenter's thread may still say
    // that the display went (its server ending with the program): from here on the platform's
    // reports go to standard error alone.
    platform::setMutexLog(nullptr);
    platform::setPresenterLog(nullptr);
    platform::setOpenerLog(nullptr);
    stopLog->set(nullptr);
    return displayLost ? 1 : code;
}
