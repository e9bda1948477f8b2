// How zt-kernel's end is told where the user looks: a host killed outright can tell nothing
// itself, so the next start on its root says that the last one ended unclean.
#include "ZtKernelProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

using host::testing::ZtKernelProcess;

namespace {

template <class F>
bool comesTrue(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// A host killed outright tells nothing itself: the next start on its root says that the last one
// ended unclean. After a clean stop the next start has nothing to say.
TEST(HostStopTest, TheNextStartTellsThatTheLastHostEndedUnclean) {
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        for (auto at = text.find("ended unclean"); at != std::string::npos; at = text.find("ended unclean", at + 1)) ++n;
        return n;
    };
    ZtKernelProcess host;
    ASSERT_TRUE(host.start());
    host.stop(SIGKILL);
    ASSERT_TRUE(host.start());
    EXPECT_TRUE(comesTrue([&] { return count(host.logText()) == 1; })) << host.logText();
    EXPECT_EQ(host.stopCleanly(), "");
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.stopCleanly(), "");
    EXPECT_EQ(count(host.logText()), 1u) << host.logText();
}

}  // namespace
