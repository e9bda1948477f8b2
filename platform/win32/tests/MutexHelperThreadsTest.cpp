// The threads a process keeps for its named mutexes, and how often they wake, seen from outside:
// through /proc, as a user's tools see them.
#include <windows.h>

#include "platform/FreshRoot.h"
#include "platform/testing/mutex.h"
#include "mutex/LinePeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class NamedMutexThreadsTest : public ::testing::Test {
protected:
    platform::FreshRoot root;

    std::filesystem::path fileOf(const std::string& name) const {
        return root.path() / "run" / "mutex" / ("mutex-" + name);
    }
};

class tThreadsPeer : public platform::testing::LinePeer {
public:
    explicit tThreadsPeer(const std::string& name) : LinePeer(MUTEX_PEER, name, WaitForIt, 10000) {}
};

std::u16string wideName(const std::string& name) { return std::u16string(name.begin(), name.end()); }

DWORD WINAPI runThreadsStep(LPVOID step) { return (*static_cast<std::function<DWORD()>*>(step))(); }

// The threads of this process that its named mutexes keep, by name (zt-mutex-watch, ...).
std::map<std::string, int> helperThreads() {
    std::map<std::string, int> threads;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("zt-mutex-", 0) == 0) ++threads[name];
    }
    return threads;
}

// The locks asked for and not yet had on that file, of every process.
int lockWaitsOn(ino_t inode) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return 0;
    char line[512];
    int waiting = 0;
    while (std::fgets(line, sizeof line, locks)) {
        if (!std::strstr(line, "->")) continue;
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        const char* id = std::strchr(line, ':');
        for (const char* p = id ? id + 1 : line; *p; ++p)
            if (std::sscanf(p, " %x:%x:%llu", &major, &minor, &ino) == 3) {
                waiting += ino == inode;
                break;
            }
    }
    std::fclose(locks);
    return waiting;
}

// Waits until every watcher of this process sleeps on a lock of the file (ten seconds at most).
bool watchersAsleep(ino_t inode) {
    for (int i = 0; i < 10000; ++i) {
        const int watchers = helperThreads()["zt-mutex-watch"];
        if (watchers > 0 && lockWaitsOn(inode) == watchers) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The voluntary context switches of each watcher thread of process pid, by thread id: the times
// each slept and was woken. (The thread that waits for the lock of byte 2 when a call cannot have
// it at once wakes when another process, this test's too, holds that lock a moment.)
std::map<std::string, long> watcherSwitchesOf(pid_t pid) {
    std::map<std::string, long> switches;
    std::error_code ignored;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "zt-mutex-watch") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches[task.path().filename().string()] = std::stol(line.substr(line.find(':') + 1));
    }
    return switches;
}

// Whether every thread of process pid sleeps.
bool asleep(pid_t pid) {
    std::error_code ignored;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("State:", 0) == 0 && line.find("(sleeping)") == std::string::npos) return false;
    }
    return true;
}

// Waits until the threads of process pid are all asleep and its watchers stay so for a while (a
// thread that waits for a lock a moment sleeps too; under a sanitizer that moment is long); their
// switches then (none after ten seconds).
std::map<std::string, long> settledWatchersOf(pid_t pid) {
    std::map<std::string, long> before = watcherSwitchesOf(pid);
    for (int i = 0, still = 0; i < 5000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::map<std::string, long> now = watcherSwitchesOf(pid);
        still = now == before && asleep(pid) ? still + 1 : 0;
        if (still == 25) return now;
        before = now;
    }
    return {};
}

}  // namespace

// A process takes the mutex in turn with two others: while it holds it, the wait of one of them
// stands in line, and the wait it makes again once it lets the mutex go stands right behind that
// one. Its watcher need not wake for that wait: what it sleeps on while the process holds the mutex
// is what its next wait waits for.
TEST_F(NamedMutexThreadsTest, AWaitMadeAgainBehindTheWaitThatWasLastWakesNoWatcher) {
    const std::string name = "Zt-In-Turn";
    tThreadsPeer turn(name), first(name), second(name);
    for (const tThreadsPeer* peer : {&turn, &first, &second}) ASSERT_EQ(peer->line().rfind("opened ", 0), 0u);
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wideName(name).c_str());
    auto waitsInLine = [mutex](int count) {
        for (int i = 0; i < 10000 && platform::testing::mutexWaitsInLine(mutex) != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return platform::testing::mutexWaitsInLine(mutex) == count;
    };
    first.say("take");
    ASSERT_EQ(first.line(), "0");
    turn.say("take");
    ASSERT_TRUE(waitsInLine(1));
    second.say("take");
    ASSERT_TRUE(waitsInLine(2));
    // Each process's watcher asleep on the wait ahead of its own, before the first hand-over.
    struct stat identity{};
    ASSERT_EQ(::stat(fileOf(name).c_str(), &identity), 0);
    for (int i = 0; i < 10000 && lockWaitsOn(identity.st_ino) != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(lockWaitsOn(identity.st_ino), 2);
    first.say("release");
    ASSERT_EQ(first.line(), "1");
    ASSERT_EQ(turn.line(), "0");
    // turn holds the mutex; ahead's wait stands in line, behind has none.
    tThreadsPeer* ahead = &second;
    tThreadsPeer* behind = &first;
    for (int round = 0; round < 3; ++round) {
        const std::map<std::string, long> before = settledWatchersOf(turn.pid());
        ASSERT_FALSE(before.empty()) << "round " << round;
        turn.say("release");
        ASSERT_EQ(turn.line(), "1");
        ASSERT_EQ(ahead->line(), "0") << "round " << round;
        turn.say("take");
        ASSERT_TRUE(waitsInLine(1));
        EXPECT_EQ(settledWatchersOf(turn.pid()), before) << "round " << round << ": its watcher woke";
        behind->say("take");
        ASSERT_TRUE(waitsInLine(2));
        ahead->say("release");
        ASSERT_EQ(ahead->line(), "1");
        ASSERT_EQ(turn.line(), "0") << "round " << round;
        std::swap(ahead, behind);
    }
    turn.say("release");
    EXPECT_EQ(turn.line(), "1");
    EXPECT_EQ(ahead->line(), "0");
    ahead->say("release");
    EXPECT_EQ(ahead->line(), "1");
    CloseHandle(mutex);
}

// A process holds the mutex and stays stopped (by a debugger, Ctrl+Z); a wait of this process
// stands in line behind it, and the user damages the file again and again, so that the wait
// stands in line anew each time this process looks. The watcher of each line before is woken and
// ends: this process keeps as many threads for the mutex as at its first line.
TEST_F(NamedMutexThreadsTest, AWaitLinedAgainAndAgainBehindAStoppedProcessKeepsNoMoreThreads) {
    const std::string name = "Zt-Relined";
    tThreadsPeer holder(name);
    ASSERT_EQ(holder.line(), "opened 0");
    holder.say("take");
    ASSERT_EQ(holder.line(), "0");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wideName(name).c_str());
    std::function<DWORD()> takeIt = [mutex] {
        const DWORD taken = WaitForSingleObject(mutex, 60000);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(mutex);
        return taken;
    };
    HANDLE waiter = CreateThread(nullptr, 0, runThreadsStep, &takeIt, 0, nullptr);
    struct stat identity{};
    ASSERT_EQ(::stat(fileOf(name).c_str(), &identity), 0);
    ASSERT_TRUE(watchersAsleep(identity.st_ino));
    holder.signal(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(holder.pid(), &status, WUNTRACED), holder.pid());
    std::map<std::string, int> atFirst = helperThreads();

    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) {
        const int fd = ::open(fileOf(name).c_str(), O_WRONLY | O_CLOEXEC);
        const char garbage[64] = "not the header of a mutex's file, written over it by the user";
        ASSERT_EQ(::pwrite(fd, garbage, sizeof garbage, 0), ssize_t(sizeof garbage));
        ::close(fd);
        ASSERT_EQ(platform::testing::mutexWaitsInLine(mutex), 1) << "line " << i;
        ASSERT_TRUE(watchersAsleep(identity.st_ino)) << "line " << i;
    }
    ::testing::internal::GetCapturedStderr();
    std::map<std::string, int> after = helperThreads();
    for (int i = 0; i < 10000 && after["zt-mutex-watch"] > atFirst["zt-mutex-watch"]; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = helperThreads();
    }
    for (const auto& [kind, count] : after)
        EXPECT_LE(count, std::max(atFirst[kind], kind == "zt-mutex-guard" ? 1 : 0)) << kind;

    holder.signal(SIGCONT);
    holder.say("release");
    EXPECT_EQ(holder.line(), "1");
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD taken = WAIT_FAILED;
    GetExitCodeThread(waiter, &taken);
    EXPECT_EQ(taken, DWORD(WAIT_ABANDONED)) << "the damage abandons it to its next owner";
    CloseHandle(waiter);
    CloseHandle(mutex);
}

// A wait of this process gives up behind a process that holds the mutex and stays stopped, and the
// name is closed: no thread is left asleep for it.
TEST_F(NamedMutexThreadsTest, ANameClosedBehindAStoppedProcessKeepsNoThread) {
    const std::string name = "Zt-Closed-Behind";
    tThreadsPeer holder(name);
    ASSERT_EQ(holder.line(), "opened 0");
    holder.say("take");
    ASSERT_EQ(holder.line(), "0");
    holder.signal(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(holder.pid(), &status, WUNTRACED), holder.pid());
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wideName(name).c_str());
    std::function<DWORD()> tryIt = [mutex] { return WaitForSingleObject(mutex, 100); };
    HANDLE waiter = CreateThread(nullptr, 0, runThreadsStep, &tryIt, 0, nullptr);
    struct stat identity{};
    ASSERT_EQ(::stat(fileOf(name).c_str(), &identity), 0);
    EXPECT_TRUE(watchersAsleep(identity.st_ino));
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD answer = WAIT_FAILED;
    GetExitCodeThread(waiter, &answer);
    EXPECT_EQ(answer, DWORD(WAIT_TIMEOUT));
    CloseHandle(waiter);
    CloseHandle(mutex);
    std::map<std::string, int> left = helperThreads();
    for (int i = 0; i < 10000 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left = helperThreads();
    }
    for (const auto& [kind, count] : left) EXPECT_EQ(count, 0) << kind;
    holder.signal(SIGCONT);
}
