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

}  // namespace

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
