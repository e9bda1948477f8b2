// Panels started together, as a login session's autostart and a user's double click may start
// them: one stays, every other hands over to it and ends. The hand-over is the user's, whatever
// the display: one started on another display says where the running one shows.
#include "PanelProcessTest.h"

#include "platform/FreshRoot.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public PanelProcessTest {
protected:
    // The exit code of a panel that has ended (-1: killed), reaped and no longer the fixture's to
    // end; nothing while it runs.
    std::optional<int> ended(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
        panels.erase(std::remove(panels.begin(), panels.end(), pid), panels.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    platform::FreshRoot root;
};

TEST_F(SingleInstanceTest, OfEightPanelsStartedAtOnceOneStaysAndTheOthersHandOverAndEnd) {
    constexpr int kPanels = 8;
    constexpr int kRounds = 20;
    std::vector<int> staying;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> started;
        for (int i = 0; i < kPanels; ++i) started.push_back(startPanel());
        // Every panel but one ends; the one left has shown its window.
        std::vector<pid_t> running = started;
        std::vector<int> exitCodes;
        waitUntil([&] {
            for (auto it = running.begin(); it != running.end();) {
                const auto code = ended(*it);
                if (!code) {
                    ++it;
                    continue;
                }
                exitCodes.push_back(*code);
                it = running.erase(it);
            }
            return running.size() <= 1 && panelWindow() != 0;
        }, 15s);
        staying.push_back(static_cast<int>(running.size()));
        EXPECT_EQ(running.size(), 1u) << "round " << round;
        EXPECT_EQ(exitCodes, std::vector<int>(kPanels - running.size(), 0)) << "round " << round;
        for (pid_t pid : running) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(waitUntil([&] { return ended(pid).has_value(); })) << "round " << round;
        }
        // The next round starts with no panel on the desktop.
        EXPECT_TRUE(waitUntil([&] { return panelWindow() == 0; })) << "round " << round;
    }
    std::string counts;
    for (int n : staying) counts += std::to_string(n) + " ";
    RecordProperty("panels_staying_per_round", counts);
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// On the running one's display the user sees its window come up, so the second says nothing; on
// another nothing shows there, so it tells where the window is.
TEST_F(SingleInstanceTest, ASecondPanelOnAnotherDisplaySaysWhereTheRunningOneShowsAndEnds) {
    XvfbServer other;
    ASSERT_FALSE(other.name().empty()) << "the second Xvfb did not start";
    const pid_t first = startPanel();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; })) << "the first panel's window never showed";
    const std::string told = "zt1cpl: the control panel runs already for this user: its window is shown on the X "
                             "display " + server->name() + ", not on " + other.name() + "; this one ends";
    const struct {
        const char* name;
        std::string display;
        std::string says;  // on standard error, the one line; empty: nothing
    } cases[] = {
        {"another display", other.name(), told},
        {"the same display", server->name(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path errors = root.path() / "second.stderr";
        std::filesystem::remove(root.path() / "log" / "zt1cpl.log");
        const pid_t second = startPanel({}, c.display, errors.string());
        ASSERT_GT(second, 0);
        const int code = waitForExit(second);
        panels.erase(std::remove(panels.begin(), panels.end(), second), panels.end());
        EXPECT_EQ(code, 0);
        EXPECT_EQ(contentOf(errors), c.says.empty() ? "" : c.says + "\n");
        // The log (which the first one writes too) has the line, stamped with the time.
        const std::string logged = contentOf(root.path() / "log" / "zt1cpl.log");
        EXPECT_EQ(logged.find("runs already") != std::string::npos, !c.says.empty()) << logged;
        if (!c.says.empty()) {
            EXPECT_NE(logged.find(c.says), std::string::npos) << logged;
        }
    }
    EXPECT_EQ(waitForExit(first, std::chrono::seconds(0)), -1) << "the first panel ended";
}

}  // namespace
}  // namespace e2e
