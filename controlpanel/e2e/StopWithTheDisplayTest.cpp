// The panel and its X server stopped together, as a session that ends stops both: the panel
// ends by itself (with code 0 for its stop, or 1 for its display gone first), never by a crash,
// whichever of the two its threads hear first.
#include "PanelProcessTest.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace e2e {
namespace {

class StopWithTheDisplayTest : public PanelProcessTest {};

// The signals a process ignores, from its status file.
std::uint64_t ignoredSignals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigIgn:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
    return 0;
}

// Xlib writes its requests straight to the server's socket: a server that went between two
// requests fails the next write with EPIPE, which Xlib takes as the display lost. Under SIGPIPE's
// default the write would end the panel by the signal instead, as the round at 0 ms below once met.
TEST_F(StopWithTheDisplayTest, AWriteToAServerThatWentCannotEndThePanelByASignal) {
    ASSERT_TRUE(startKernel());
    const pid_t pid = startPanel();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
    EXPECT_NE(ignoredSignals(pid) & (1ull << (SIGPIPE - 1)), 0u);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0);
}

TEST_F(StopWithTheDisplayTest, ThePanelEndsCleanlyWhenItAndItsServerAreStoppedAtOnce) {
    ASSERT_TRUE(startKernel());
    const std::string errors = ::testing::TempDir() + "zt1cpl-stop-with-display.stderr";
    // The server goes at the panel's stop, or a little later, at a different moment of the panel's
    // way out each round (its log still open, or closed already as the process ends).
    for (int later = 0; later <= 300; later += 20) {
        {
            SCOPED_TRACE("the server stopped " + std::to_string(later) + " ms after the panel");
            const pid_t pid = startPanel({}, {}, errors);
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
            ::kill(pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(later));
            restartDisplay();
            int status = 0;
            bool ended = false;
            for (int look = 0; look < 3000 && !ended; ++look) {
                ended = ::waitpid(pid, &status, WNOHANG) == pid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            std::ifstream in(errors);
            std::ostringstream said;
            said << in.rdbuf();
            ASSERT_TRUE(ended) << "the panel still ran";
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said.str();
            EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << WEXITSTATUS(status) << "\n"
                                                                               << said.str();
        }
    }
}

}  // namespace
}  // namespace e2e
