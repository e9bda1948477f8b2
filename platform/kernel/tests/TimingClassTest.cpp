// The clock's thread, which runs the DPCs, the bus's frames and the completions of transfers,
// runs in the real-time class while a driver is loaded on the real clock. Where the system
// refuses it, the debug output says so once and the driver runs on at normal priority.
#include "KernelFixture.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <string>

using namespace platform;

namespace {

NTSTATUS quietDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}

const char kRefusal[] = "kernel: the clock's thread runs at normal priority: SCHED_FIFO refused";

// The scheduling policy of the thread that runs the real clock's events, read by an event.
int clockThreadPolicy() {
    std::promise<int> policy;
    Clock::schedule(Clock::now(), [&] { policy.set_value(sched_getscheduler(0)); });
    return policy.get_future().get();
}

struct tRun {
    int whileLoaded[2];
    int afterUnload;
    std::string told;
};

// Loads and unloads the driver twice on the real clock, reading the clock thread's policy.
tRun loadTwice() {
    Clock::setMode(ClockMode::Real);
    kernel::testing::clearDebugOutput();
    tRun run{};
    for (int& policy : run.whileLoaded) {
        EXPECT_EQ(kernel::Kernel::loadDriver(quietDriverEntry, u"ztest"), STATUS_SUCCESS);
        policy = clockThreadPolicy();
        kernel::Kernel::unloadDriver();
    }
    run.afterUnload = clockThreadPolicy();
    run.told = kernel::testing::debugOutput();
    return run;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A user's process: no real-time priority allowed, and no capability above the limit.
bool dropRealTimeRights() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) != 0) return false;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    caps[CAP_SYS_NICE / 32].effective &= ~bit;
    caps[CAP_SYS_NICE / 32].permitted &= ~bit;
    caps[CAP_SYS_NICE / 32].inheritable &= ~bit;
    return syscall(SYS_capset, &header, caps) == 0;
}

}  // namespace

// Where the system allows it (root, CAP_SYS_NICE or an RLIMIT_RTPRIO), the clock's thread runs
// SCHED_FIFO while a driver is loaded and nothing is told; elsewhere it is told once.
TEST(TimingClassTest, TheClockThreadRunsRealTimeWhileADriverIsLoaded) {
    const tRun run = loadTwice();
    if (run.whileLoaded[0] == SCHED_FIFO) {
        EXPECT_EQ(run.whileLoaded[1], SCHED_FIFO);
        EXPECT_EQ(occurrences(run.told, kRefusal), 0u) << run.told;
    } else {
        EXPECT_EQ(run.whileLoaded[0], SCHED_OTHER);
        EXPECT_EQ(occurrences(run.told, kRefusal), 1u) << run.told;
    }
    EXPECT_EQ(run.afterUnload, SCHED_OTHER);
}

// With RLIMIT_RTPRIO at 0 and without CAP_SYS_NICE, the refusal is one line, whatever the loads,
// and the clock runs its events on.
TEST(TimingClassTest, ARefusedClassIsToldOnceAndTheClockRunsOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!dropRealTimeRights()) std::_Exit(2);
            const tRun run = loadTwice();
            std::fputs(run.told.c_str(), stderr);
            const bool normal = run.whileLoaded[0] == SCHED_OTHER && run.whileLoaded[1] == SCHED_OTHER &&
                                run.afterUnload == SCHED_OTHER;
            std::_Exit(normal && occurrences(run.told, kRefusal) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "normal priority: SCHED_FIFO refused \\(Operation not permitted; RLIMIT_RTPRIO 0");
}
