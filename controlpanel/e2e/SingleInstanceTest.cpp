// Panels started together, as a login session's autostart and a user's double click may start
// them: one stays, every other hands over to it and ends.
#include "PanelProcessTest.h"

#include "platform/FreshRoot.h"

#include <algorithm>
#include <csignal>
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

}  // namespace
}  // namespace e2e
