// A stop signal that comes while the panel is still starting ends it as one that comes later
// does: before its main window exists, the stop waits for the message loop instead of being lost.
#include "PanelProcessTest.h"

#include "platform/PlatformRoot.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace e2e {
namespace {

class EarlyStopTest : public PanelProcessTest {
protected:
    // The wait status once the process ended; -1 when it still runs after a bound that a loaded
    // machine meets (it is then killed).
    static int endOf(pid_t pid) {
        int status = 0;
        for (int look = 0; look < 3000; ++look) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
};

// The moments of the start a signal meets, each known by what the panel has done so far.
enum class eMoment { AtOnce, WatcherRuns, LogOpened, WindowShown };

TEST_F(EarlyStopTest, AStopSignalAtAnyMomentOfTheStartEndsThePanel) {
    const std::string log = platform::platformRoot() + "/log/zt1cpl.log";
    const struct {
        const char* name;
        eMoment moment;
    } moments[] = {
        {"at once", eMoment::AtOnce},
        {"once its signal watcher runs", eMoment::WatcherRuns},
        {"once its log is open", eMoment::LogOpened},
        {"once its window shows", eMoment::WindowShown},
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const auto& m : moments) {
            SCOPED_TRACE(std::string(strsignal(signal)) + ", " + m.name);
            std::filesystem::remove(log);
            const pid_t pid = startPanel();
            ASSERT_GT(pid, 0);
            bool reached = true;
            switch (m.moment) {
            case eMoment::AtOnce: break;
            case eMoment::WatcherRuns: reached = waitUntil([&] { return threads(pid) >= 2; }); break;
            case eMoment::LogOpened: reached = waitUntil([&] { return std::filesystem::exists(log); }); break;
            case eMoment::WindowShown: reached = waitUntil([&] { return panelWindow() != 0; }); break;
            }
            EXPECT_TRUE(reached);
            ::kill(pid, signal);
            const int status = endOf(pid);
            ASSERT_NE(status, -1) << "the panel still ran";
            // Before the panel takes its stop signals the system's default ends it; after, it ends
            // by itself: with code 1 for SIGHUP (its display gone), else 0.
            if (WIFSIGNALED(status)) {
                EXPECT_EQ(m.moment, eMoment::AtOnce) << "ended by the signal itself";
                EXPECT_EQ(WTERMSIG(status), signal);
            } else {
                EXPECT_TRUE(WIFEXITED(status));
                EXPECT_EQ(WEXITSTATUS(status), signal == SIGHUP ? 1 : 0);
            }
        }
    }
}

}  // namespace
}  // namespace e2e
