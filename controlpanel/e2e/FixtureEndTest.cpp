// The end of a test ends the panels it started and nothing else: a panel it has waited for
// already leaves a number that another process may have taken since, on a machine where other
// tests start and end processes all the time.
#include "PanelProcessTest.h"
#include "RunningProcess.h"

#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

class FixtureEndTest : public PanelProcessTest {};

TEST_F(FixtureEndTest, ANumberThatIsNoLongerThePanelsIsLeftAlone) {
    // A process that is not this one's child, listed as a panel would be whose number it took.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
        const pid_t stranger = ::fork();
        if (stranger == 0) {
            ::pause();
            ::_exit(0);
        }
        [[maybe_unused]] const ssize_t n = ::write(told[1], &stranger, sizeof stranger);
        ::_exit(0);
    }
    ::close(told[1]);
    pid_t stranger = 0;
    const ssize_t n = ::read(told[0], &stranger, sizeof stranger);
    ::close(told[0]);
    ::waitpid(middle, nullptr, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof stranger));
    ASSERT_GT(stranger, 0);
    panels.push_back(stranger);
    TearDown();
    panels.clear();
    const bool spared = isRunning(stranger);
    ::kill(stranger, SIGKILL);
    EXPECT_TRUE(spared) << "the end of the test killed a process it did not start";
}

}  // namespace
}  // namespace e2e
