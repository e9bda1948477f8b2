// zt-kernel started by a process that blocks its stop signals in every thread and ignores
// another, as the panel does: the host still starts as a program started from a shell does, so
// its stop signal ends it.
#include "ZtKernelProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// The set of a "SigBlk:" or "SigIgn:" line of a thread's status file.
std::uint64_t signalSet(const std::filesystem::path& status, const std::string& field) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + field.size(), nullptr, 16);
    return ~0ull;
}

// The signals every thread of the process blocks: one inherited is blocked in all of them.
std::uint64_t blockedInEveryThread(pid_t pid) {
    std::uint64_t blocked = ~0ull;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        blocked &= signalSet(task.path() / "status", "SigBlk:");
    return blocked;
}

std::uint64_t bit(int signal) { return 1ull << (signal - 1); }

}  // namespace

TEST(HostStartSignalsTest, AHostStartedWithStopSignalsBlockedAndOthersIgnoredEndsOnItsStopSignal) {
    host::testing::ZtKernelProcess kernel;
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    struct sigaction ignore {}, usr1 {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &usr1);
    const bool started = kernel.start();
    sigaction(SIGUSR1, &usr1, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started);

    // Signals 32 and 33 are the C library's own: its posix_spawn leaves them ignored in every
    // child, and a program takes them back when it uses them.
    const std::uint64_t libraryOwn = bit(32) | bit(33);
    // A thread that is making another blocks every signal for a moment, and under a sanitizer
    // its own threads block them all the time: a mask handed down stays in every thread, so
    // what is blocked in all of them must clear.
    std::uint64_t blocked = ~0ull;
    for (int look = 0; look < 200 && (blocked = blockedInEveryThread(kernel.pid())) != 0; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(blocked, 0u);
    const std::string status = "/proc/" + std::to_string(kernel.pid()) + "/status";
    EXPECT_EQ(signalSet(status, "SigIgn:") & ~libraryOwn, bit(SIGPIPE)) << "only what the host ignores itself";
    EXPECT_EQ(kernel.stopCleanly(), "");
}
