// zt-kernel with its descriptors used up by idle connections: the next ones are refused at once,
// the shortage is said once in its log, and it serves again once they go.
#include "platform/HostSocket.h"
#include "ZtKernelProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using host::testing::ZtKernelProcess;

namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HostLimitsTest, OutOfDescriptorsTheHostRefusesSaysSoOnceAndServesAgain) {
    ZtKernelProcess host;
    host.limitDescriptors(32);
    ASSERT_TRUE(host.start());
    ASSERT_EQ(ZtKernelProcess::run({"ctl", "list"}), 0) << host.errorOutput();
    std::vector<int> held;
    for (int i = 0; i < 40; ++i)
        if (const int fd = platform::wire::connectTo(ZtKernelProcess::socketPath()); fd >= 0) held.push_back(fd);
    // A loaded host may not have taken them all yet (or a connection may have found its backlog
    // full): more come until it has said that it ran out.
    const std::string refusal = std::string("zt-kernel: new connections refused: ") + std::strerror(EMFILE);
    for (int i = 0; i < 500 && host.logText().find(refusal) == std::string::npos; ++i) {
        if (const int fd = platform::wire::connectTo(ZtKernelProcess::socketPath()); fd >= 0) held.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string said;
    // It answers, or fails at once, saying why: a descriptor the host got back meanwhile (a loaded
    // machine) may serve it. Never a wait without end.
    const int listed = ZtKernelProcess::run({"ctl", "list"}, &said);
    EXPECT_TRUE(listed == 0 ||
                (listed == 1 && said.find("zt-kernel: the host did not answer (it ended the connection") != std::string::npos))
        << listed << ": " << said;
    for (int fd : held) ::close(fd);
    int answered = 1;
    for (int attempt = 0; attempt < 500 && answered != 0; ++attempt) {
        answered = ZtKernelProcess::run({"ctl", "list"});
        if (answered != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answered, 0);
    const std::string log = host.logText();
    // Said once for each time the descriptors ran out, not once for each connection refused: a
    // loaded machine may let a descriptor go and run out again while the connections come.
    const std::size_t refused = countOf(log, refusal);
    EXPECT_GE(refused, 1u) << log;
    EXPECT_LE(refused, 3u) << log;
    EXPECT_EQ(countOf(log, "zt-kernel: new connections taken again; "), refused) << log;
    EXPECT_EQ(host.stopCleanly(), "");
}
