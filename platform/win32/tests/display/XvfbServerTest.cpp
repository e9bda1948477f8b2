// The tests' own X server ends with the test program that started it, also when that program is
// killed (a time-out) or ends at a sanitizer's report, where no destructor runs.
#include "XvfbServer.h"
#include "RunningProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(XvfbServerTest, TheServerEndsWithTheProgramThatStartedItHoweverThatEnds) {
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(told[0]);
        XvfbServer server;
        const pid_t pid = server.name().empty() ? 0 : server.pid();
        [[maybe_unused]] const ssize_t n = ::write(told[1], &pid, sizeof pid);
        ::kill(::getpid(), SIGKILL);
    }
    ::close(told[1]);
    pid_t server = 0;
    const ssize_t n = ::read(told[0], &server, sizeof server);
    ::close(told[0]);
    ::waitpid(program, nullptr, 0);
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof server));
    ASSERT_GT(server, 0) << "Xvfb did not start";
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = !isRunning(server);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) ::kill(server, SIGKILL);
    EXPECT_TRUE(ended) << "the X server of a killed test program stays up";
}

}  // namespace
