#include <windows.h>

#include "../../core/tests/SteppedClock.h"
#include "platform/FreshRoot.h"
#include "platform/MutexLog.h"
#include "platform/testing/mutex.h"
#include "MutexFileReplay.h"
#include "mutex/LinePeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class MutexTest : public SteppedClockTest {
protected:
    platform::FreshRoot root;
};

// Processes meet on the real clock.
class NamedMutexTest : public ::testing::Test {
protected:
    platform::FreshRoot root;
};

std::u16string wide(const std::string& name) { return std::u16string(name.begin(), name.end()); }

DWORD WINAPI runMutexStep(LPVOID step) { return (*static_cast<std::function<DWORD()>*>(step))(); }

// Runs step on a thread of its own until it ends; its answer.
DWORD onAnotherThread(std::function<DWORD()> step) {
    HANDLE thread = CreateThread(nullptr, 0, runMutexStep, &step, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD answer = 0;
    GetExitCodeThread(thread, &answer);
    CloseHandle(thread);
    return answer;
}

DWORD releaseError(HANDLE mutex) { return ReleaseMutex(mutex) ? ERROR_SUCCESS : GetLastError(); }

// Waits until that many waits, of any process, stand in line for the mutex (ten seconds at most).
bool waitsInLine(HANDLE mutex, int count) {
    for (int i = 0; i < 10000; ++i) {
        if (platform::testing::mutexWaitsInLine(mutex) == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The context switches of the calling thread so far: each time it slept or was put off. Only this
// thread's, so that the other threads of a whole test run (and a sanitizer's own) add nothing.
long contextSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// tests/mutex/MutexPeer.cpp as a child, which ends by itself once its input closes.
class tMutexPeer : public platform::testing::LinePeer {
public:
    explicit tMutexPeer(const std::string& name) : LinePeer(MUTEX_PEER, name, WaitForIt, 10000) {}
};

}  // namespace

TEST_F(MutexTest, ItsOwnerTakesItAgainAndOthersWaitUntilEachTakingIsReleased) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
    auto othersWait = [mutex] { return onAnotherThread([mutex] { return WaitForSingleObject(mutex, 100); }); };
    EXPECT_EQ(othersWait(), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(onAnotherThread([mutex] { return releaseError(mutex); }), DWORD(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(othersWait(), DWORD(WAIT_TIMEOUT));

    // A thread blocked on it takes it at the last release.
    std::function<DWORD()> takeAndGive = [mutex] {
        const DWORD taken = WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
        return taken;
    };
    HANDLE waiter = CreateThread(nullptr, 0, runMutexStep, &takeAndGive, 0, nullptr);
    Sleep(10);
    EXPECT_EQ(WaitForSingleObject(waiter, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(releaseError(mutex), DWORD(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD taken = WAIT_FAILED;
    GetExitCodeThread(waiter, &taken);
    EXPECT_EQ(taken, DWORD(WAIT_OBJECT_0));
    CloseHandle(waiter);
    CloseHandle(mutex);
}

TEST_F(MutexTest, AThreadThatEndsHoldingItAbandonsItToTheNextWait) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[2] = {event, mutex};
    EXPECT_EQ(onAnotherThread([mutex] { return WaitForSingleObject(mutex, INFINITE); }), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_ABANDONED_0 + 1));  // and owns it now
    EXPECT_EQ(onAnotherThread([mutex] { return WaitForSingleObject(mutex, 0); }), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));  // abandoned once only
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST_F(MutexTest, AWaitOnAllThatTakesAnAbandonedMutexAnswersItsIndex) {
    // A wait on all may answer any value of WAIT_ABANDONED_0 to WAIT_ABANDONED_0 + count - 1
    // when it took an abandoned mutex; this one names the first abandoned mutex.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE both[2] = {event, mutex};
    EXPECT_EQ(onAnotherThread([mutex] { return WaitForSingleObject(mutex, INFINITE); }), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_ABANDONED_0 + 1));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST_F(MutexTest, ANameIsOneObjectWhileAHandleToItIsOpen) {
    const std::u16string name = u"Local\\Zt Test/Mutex";
    const std::u16string tooLong(MAX_PATH, u'x');
    struct tCase {
        const char* what;
        std::function<HANDLE()> open;
        bool opened;
        std::optional<DWORD> error;  // none: an open that succeeds leaves the last error as it was
    };
    const std::vector<tCase> cases{
        {"a new name", [&] { return CreateMutexW(nullptr, FALSE, name.c_str()); }, true, ERROR_SUCCESS},
        {"the name again, asking to own it", [&] { return CreateMutexW(nullptr, TRUE, name.c_str()); }, true,
         ERROR_ALREADY_EXISTS},
        {"the name opened", [&] { return OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()); }, true, std::nullopt},
        {"the name without its prefix", [&] { return OpenMutexW(SYNCHRONIZE, FALSE, u"Zt Test/Mutex"); }, true,
         std::nullopt},
        {"a name nobody made", [&] { return OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Local\\Zt Other"); }, false,
         ERROR_FILE_NOT_FOUND},
        {"a name too long", [&] { return CreateMutexW(nullptr, FALSE, tooLong.c_str()); }, false,
         ERROR_FILENAME_EXCED_RANGE},
        {"no name", [&] { return CreateMutexW(nullptr, FALSE, nullptr); }, true, ERROR_SUCCESS},
    };
    std::vector<HANDLE> handles;
    for (const tCase& c : cases) {
        SetLastError(ERROR_INVALID_HANDLE);  // a creation that succeeds clears it
        HANDLE h = c.open();
        EXPECT_EQ(h != nullptr, c.opened) << c.what;
        EXPECT_EQ(GetLastError(), c.error.value_or(ERROR_INVALID_HANDLE)) << c.what;
        if (h) handles.push_back(h);
    }
    ASSERT_EQ(handles.size(), 5u);
    // The first four are one mutex, not owned by the creator that asked for it too late.
    EXPECT_EQ(WaitForSingleObject(handles[2], 0), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(onAnotherThread([&] { return WaitForSingleObject(handles[0], 0); }), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(onAnotherThread([&] { return WaitForSingleObject(handles[3], 0); }), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(onAnotherThread([&] { return WaitForSingleObject(handles[4], 0); }), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(handles[1]));
    for (HANDLE h : handles) CloseHandle(h);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(MutexTest, ANewNameMadeOwnedIsOwnedByItsCreatorAtOnce) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Local\\Zt Mine");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(onAnotherThread([mutex] { return WaitForSingleObject(mutex, 0); }), DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(onAnotherThread([mutex] { return WaitForSingleObject(mutex, 0); }), DWORD(WAIT_OBJECT_0));
    CloseHandle(mutex);
}

TEST_F(MutexTest, ANamedMutexIsOneForEveryProcessAndAKilledOwnerAbandonsIt) {
    const std::string name = "Local\\Zt Shared";
    const std::u16string wide(name.begin(), name.end());
    tMutexPeer peer(name);
    EXPECT_EQ(peer.line(), "opened 0");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    peer.say("take");
    EXPECT_EQ(peer.line(), "0");
    EXPECT_EQ(WaitForSingleObject(mutex, 50), DWORD(WAIT_TIMEOUT));
    peer.say("release");
    EXPECT_EQ(peer.line(), "1");
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), DWORD(WAIT_OBJECT_0));
    peer.say("take");  // answered once this process lets it go
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(peer.line(), "0");
    peer.kill();
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), DWORD(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
    // The name went with the last process that had it open; what it left released is not abandoned.
    tMutexPeer next(name);
    EXPECT_EQ(next.line(), "opened 0");
    next.say("take");
    EXPECT_EQ(next.line(), "0");
    // An owner killed while no other process had the name open leaves nothing to abandon: the
    // name made again is a new mutex.
    next.kill();
    tMutexPeer last(name);
    EXPECT_EQ(last.line(), "opened 0");
    last.say("take");
    EXPECT_EQ(last.line(), "0");
}

TEST_F(NamedMutexTest, AWaitOnSeveralObjectsAnswersForAnyOfThemWhileAnotherProcessHoldsTheMutex) {
    const std::string name = "Zt Held";
    tMutexPeer peer(name);
    ASSERT_EQ(peer.line(), "opened 0");
    peer.say("take");
    ASSERT_EQ(peer.line(), "0");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    struct tCase {
        const char* what;
        std::vector<HANDLE> objects;
        BOOL waitAll;
        bool setWhileWaiting;  // else set before the wait
        DWORD timeout;
        DWORD answer;
        bool eventLeftSet;
    };
    const std::vector<tCase> cases{
        {"any, the event listed after the mutex", {mutex, event}, FALSE, false, 0, WAIT_OBJECT_0 + 1, false},
        {"any, the event set while waiting", {event, mutex}, FALSE, true, 5000, WAIT_OBJECT_0, false},
        {"all: none of them without the mutex", {event, mutex}, TRUE, false, 100, WAIT_TIMEOUT, true},
    };
    std::function<DWORD()> setSoon = [event] {
        Sleep(100);
        return SetEvent(event) ? 0u : 1u;
    };
    for (const tCase& c : cases) {
        HANDLE setter = nullptr;
        if (c.setWhileWaiting)
            setter = CreateThread(nullptr, 0, runMutexStep, &setSoon, 0, nullptr);
        else
            SetEvent(event);
        EXPECT_EQ(WaitForMultipleObjects(DWORD(c.objects.size()), c.objects.data(), c.waitAll, c.timeout), c.answer)
            << c.what;
        if (setter) {
            WaitForSingleObject(setter, INFINITE);
            CloseHandle(setter);
        }
        EXPECT_EQ(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, c.eventLeftSet) << c.what;
    }

    // Let go, the mutex is taken by a wait on all only with the event, and then with it.
    peer.say("release");
    ASSERT_EQ(peer.line(), "1");
    HANDLE both[2] = {event, mutex};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), DWORD(WAIT_TIMEOUT));
    peer.say("try");
    EXPECT_EQ(peer.line(), "0");
    peer.say("release");
    EXPECT_EQ(peer.line(), "1");
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
    peer.say("try");
    EXPECT_EQ(peer.line(), std::to_string(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST_F(NamedMutexTest, AThreadGoesOnTakingMutexesWhileAnotherClosesTheLastHandlesOfThoseItOwns) {
    // Each taking and release of its own mutex looks through the mutexes the thread owns, while
    // another thread closes their last handles: a mutex that ends then ends on the closing thread.
    constexpr int kRounds = 5, kOwned = 16;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<HANDLE> owned;
        for (int i = 0; i < kOwned; ++i)
            owned.push_back(CreateMutexW(nullptr, FALSE, wide("Zt Closed Owned " + std::to_string(i)).c_str()));
        HANDLE own = CreateMutexW(nullptr, FALSE, nullptr);
        HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> stop{false};
        std::function<DWORD()> body = [&] {
            for (HANDLE m : owned) WaitForSingleObject(m, INFINITE);
            SetEvent(taken);
            while (!stop) {
                WaitForSingleObject(own, INFINITE);
                ReleaseMutex(own);
            }
            return DWORD(0);
        };
        HANDLE thread = CreateThread(nullptr, 0, runMutexStep, &body, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(taken, 10000), DWORD(WAIT_OBJECT_0));
        for (HANDLE m : owned) CloseHandle(m);
        stop = true;
        ASSERT_EQ(WaitForSingleObject(thread, 10000), DWORD(WAIT_OBJECT_0)) << "round " << round;
        CloseHandle(thread);
        CloseHandle(taken);
        CloseHandle(own);
    }
}

TEST_F(NamedMutexTest, AMutexMadeOwnedIsOwnedBeforeAnotherProcessCanOpenIt) {
    // Another process opens each name the moment it exists and tries to take it. The moment
    // between a name made and owned, if there is one, is short: many names show it.
    tMutexPeer opener("Zt Race Peer");
    ASSERT_EQ(opener.line(), "opened 0");
    constexpr int kNames = 3000;
    int takenFromItsCreator = 0;
    for (int i = 0; i < kNames; ++i) {
        const std::string name = "Zt Race " + std::to_string(i);
        opener.say("grab " + name);
        ASSERT_EQ(opener.line(), "ready");
        HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(name).c_str());
        ASSERT_NE(mutex, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
        if (opener.line() != std::to_string(WAIT_TIMEOUT)) ++takenFromItsCreator;
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
    }
    EXPECT_EQ(takenFromItsCreator, 0) << "of " << kNames << " names";
}

TEST_F(NamedMutexTest, AnAbandonedMutexIsReportedOnceToWhicheverProcessTakesItFirst) {
    struct tCase {
        const char* name;
        bool otherProcessFirst;
    };
    for (const tCase& c : {tCase{"Zt Abandoned 1", true}, tCase{"Zt Abandoned 2", false}}) {
        tMutexPeer peer(c.name);
        ASSERT_EQ(peer.line(), "opened 0");
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(c.name).c_str());
        // A thread of this process ends holding it.
        EXPECT_EQ(onAnotherThread([mutex] { return WaitForSingleObject(mutex, INFINITE); }), DWORD(WAIT_OBJECT_0));
        auto otherTakes = [&peer] {
            peer.say("take");
            const std::string taken = peer.line();
            peer.say("release");
            return peer.line() == "1" ? taken : "not released";
        };
        auto thisTakes = [mutex] {
            const DWORD taken = WaitForSingleObject(mutex, 5000);
            return ReleaseMutex(mutex) ? std::to_string(taken) : "not released";
        };
        const std::string first = c.otherProcessFirst ? otherTakes() : thisTakes();
        const std::string second = c.otherProcessFirst ? thisTakes() : otherTakes();
        EXPECT_EQ(first, std::to_string(WAIT_ABANDONED)) << c.name;
        EXPECT_EQ(second, std::to_string(WAIT_OBJECT_0)) << c.name;
        CloseHandle(mutex);
    }
}

TEST_F(NamedMutexTest, ANameWithoutPrefixIsTheSameMutexAsWithLocalOrGlobal) {
    struct tCase {
        const char* heldThere;
        const char* openedHere;
    };
    const std::vector<tCase> cases{
        {"Local\\Zt Spaced 1", "Zt Spaced 1"},
        {"Zt Spaced 2", "Local\\Zt Spaced 2"},
        {"Global\\Zt Spaced 3", "Local\\Zt Spaced 3"},
    };
    for (const tCase& c : cases) {
        tMutexPeer peer(c.heldThere);
        ASSERT_EQ(peer.line(), "opened 0");
        peer.say("take");
        ASSERT_EQ(peer.line(), "0");
        // Opened, as Win32 opens, it leaves the last error as it was; made, it says it existed.
        SetLastError(ERROR_INVALID_HANDLE);
        HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, wide(c.openedHere).c_str());
        EXPECT_NE(opened, nullptr) << c.openedHere;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << c.openedHere;
        CloseHandle(opened);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(c.openedHere).c_str());
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << c.openedHere;
        EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT)) << c.openedHere;
        peer.say("release");
        EXPECT_EQ(peer.line(), "1");
        EXPECT_EQ(WaitForSingleObject(mutex, 5000), DWORD(WAIT_OBJECT_0)) << c.openedHere;
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
    }
}
TEST_F(MutexTest, AnEmptyNameIsNoName) {
    // Another process holding a mutex made with an empty name shares nothing with this one.
    tMutexPeer peer("");
    EXPECT_EQ(peer.line(), "opened 0");
    peer.say("take");
    EXPECT_EQ(peer.line(), "0");
    HANDLE owned = CreateMutexW(nullptr, TRUE, u"");
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE other = CreateMutexW(nullptr, FALSE, u"");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Each call made a mutex of its own.
    EXPECT_EQ(onAnotherThread([other] { return WaitForSingleObject(other, 0); }), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(onAnotherThread([owned] { return WaitForSingleObject(owned, 0); }), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(owned));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, u""), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(other);
    CloseHandle(owned);
}

TEST_F(NamedMutexTest, AReleaseHandsTheMutexToTheWaitThatBeganFirstInWhicheverProcess) {
    const std::string name = "Zt Line";
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(name).c_str());
    tMutexPeer first(name);
    tMutexPeer last(name);
    ASSERT_EQ(first.line(), "opened 183");
    ASSERT_EQ(last.line(), "opened 183");
    // In line: another process, then a thread of this one, then a third process.
    first.say("take");
    ASSERT_TRUE(waitsInLine(mutex, 1));
    HANDLE took = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::function<DWORD()> between = [&] {
        const DWORD taken = WaitForSingleObject(mutex, INFINITE);
        SetEvent(took);
        WaitForSingleObject(letGo, INFINITE);
        ReleaseMutex(mutex);
        return taken;
    };
    HANDLE thread = CreateThread(nullptr, 0, runMutexStep, &between, 0, nullptr);
    ASSERT_TRUE(waitsInLine(mutex, 2));
    last.say("take");
    ASSERT_TRUE(waitsInLine(mutex, 3));

    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT)) << "its releaser took it back";
    EXPECT_EQ(first.line(), "0");
    EXPECT_EQ(WaitForSingleObject(took, 0), DWORD(WAIT_TIMEOUT));
    first.say("release");
    EXPECT_EQ(first.line(), "1");
    EXPECT_EQ(WaitForSingleObject(took, 10000), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(platform::testing::mutexWaitsInLine(mutex), 1);
    SetEvent(letGo);
    EXPECT_EQ(last.line(), "0");
    last.say("release");
    EXPECT_EQ(last.line(), "1");
    WaitForSingleObject(thread, INFINITE);
    DWORD taken = WAIT_FAILED;
    GetExitCodeThread(thread, &taken);
    EXPECT_EQ(taken, DWORD(WAIT_OBJECT_0));
    for (HANDLE h : {thread, took, letGo, mutex}) CloseHandle(h);
}

// Each wait here begins about when the other process lets the mutex go, before or after: whichever
// comes first, the wait is woken.
TEST_F(NamedMutexTest, AHandOverBackAndForthBetweenTwoProcessesAlwaysWakesTheWait) {
    const std::string name = "Zt Back And Forth";
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(name).c_str());
    tMutexPeer peer(name);
    ASSERT_EQ(peer.line(), "opened 183");
    int stalled = 0;
    for (int i = 0; i < 300 && stalled == 0; ++i) {
        peer.say("take");
        ASSERT_TRUE(ReleaseMutex(mutex));
        ASSERT_EQ(peer.line(), "0");
        peer.say("release");
        if (WaitForSingleObject(mutex, 10000) != WAIT_OBJECT_0) ++stalled;
        EXPECT_EQ(peer.line(), "1");
    }
    EXPECT_EQ(stalled, 0);
    CloseHandle(mutex);
}

TEST_F(NamedMutexTest, AWaitOnAMutexAnotherProcessHoldsSleepsUntilItChanges) {
    const std::string name = "Zt Asleep";
    tMutexPeer peer(name);
    ASSERT_EQ(peer.line(), "opened 0");
    peer.say("take");
    ASSERT_EQ(peer.line(), "0");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    const long before = contextSwitches();
    EXPECT_EQ(WaitForSingleObject(mutex, 300), DWORD(WAIT_TIMEOUT));
    // A wait that looked again every millisecond would have woken some 300 times.
    EXPECT_LT(contextSwitches() - before, 30);
    CloseHandle(mutex);
}

TEST_F(NamedMutexTest, AProcessKilledHoldingTheMutexOrWaitingForItLeavesItToTheNextWait) {
    struct tCase {
        const char* name;
        bool killedHolding;  // else killed while waiting in line before this process's wait
        DWORD answer;
    };
    const std::vector<tCase> cases{
        {"Zt Killed Holding", true, WAIT_ABANDONED},
        {"Zt Killed Waiting", false, WAIT_OBJECT_0},
    };
    for (const tCase& c : cases) {
        HANDLE mutex = CreateMutexW(nullptr, !c.killedHolding, wide(c.name).c_str());
        tMutexPeer peer(c.name);
        ASSERT_EQ(peer.line(), "opened 183");
        peer.say("take");
        if (c.killedHolding) {
            ASSERT_EQ(peer.line(), "0");
        } else {
            ASSERT_TRUE(waitsInLine(mutex, 1));
        }
        std::function<DWORD()> next = [mutex] {
            const DWORD taken = WaitForSingleObject(mutex, 10000);
            ReleaseMutex(mutex);
            return taken;
        };
        HANDLE thread = CreateThread(nullptr, 0, runMutexStep, &next, 0, nullptr);
        ASSERT_TRUE(waitsInLine(mutex, c.killedHolding ? 1 : 2)) << c.name;
        peer.kill();
        if (!c.killedHolding) {
            EXPECT_TRUE(ReleaseMutex(mutex));
        }
        WaitForSingleObject(thread, INFINITE);
        DWORD taken = WAIT_FAILED;
        GetExitCodeThread(thread, &taken);
        EXPECT_EQ(taken, c.answer) << c.name;
        CloseHandle(thread);
        CloseHandle(mutex);
    }
}

// Two other processes stand in line, the first with a time-out, and this one lets the mutex go
// after, about when or before that time-out ends the first wait: the mutex goes to one wait at a
// time, to the first if it was still waiting and else on to the second, and never to none.
TEST_F(NamedMutexTest, AWaitThatEndsInLineAsTheMutexIsLetGoLeavesItToTheNextWait) {
    enum class eFirst { TimesOut, Takes, Either };
    struct tCase {
        const char* name;
        int firstWaitMs;
        bool releaseOnceTimedOut;  // else as soon as the second wait has said it takes
        int rounds;
        eFirst first;
    };
    const std::vector<tCase> cases{
        {"Zt-Ends-Before-The-Release", 50, true, 1, eFirst::TimesOut},
        {"Zt-Ends-After-The-Release", 10000, false, 1, eFirst::Takes},
        {"Zt-Ends-About-The-Release", 2, false, 40, eFirst::Either},
    };
    for (const tCase& c : cases) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(c.name).c_str());
        tMutexPeer first(c.name), second(c.name);
        ASSERT_EQ(first.line(), "opened 183") << c.name;
        ASSERT_EQ(second.line(), "opened 183") << c.name;
        int firstTook = 0;
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            first.say("wait " + std::to_string(c.firstWaitMs));
            // In line first, unless its time-out is so short that it may have ended already.
            if (c.first != eFirst::Either) {
                ASSERT_TRUE(waitsInLine(mutex, 1));
            }
            second.say("take");
            std::string firstAnswer;
            if (c.releaseOnceTimedOut) {
                firstAnswer = first.line();
                ASSERT_TRUE(waitsInLine(mutex, 1)) << "the second wait alone in line";
            } else if (c.first == eFirst::Takes) {
                ASSERT_TRUE(waitsInLine(mutex, 2));
            }
            ASSERT_TRUE(ReleaseMutex(mutex));
            if (firstAnswer.empty()) firstAnswer = first.line();
            const bool took = firstAnswer == "0";
            ASSERT_TRUE(took || firstAnswer == std::to_string(WAIT_TIMEOUT)) << firstAnswer;
            if (c.first != eFirst::Either) {
                EXPECT_EQ(took, c.first == eFirst::Takes);
            }
            if (took) {
                ++firstTook;
                // Held by the first: neither this process nor the second has it.
                EXPECT_TRUE(waitsInLine(mutex, 1)) << "the second wait is still in line";
                EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT));
                first.say("release");
                ASSERT_EQ(first.line(), "1");
            }
            ASSERT_EQ(second.line(), "0") << "the mutex went to no wait";
            EXPECT_EQ(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT));
            second.say("release");
            ASSERT_EQ(second.line(), "1");
            ASSERT_EQ(WaitForSingleObject(mutex, 10000), DWORD(WAIT_OBJECT_0));
        }
        std::printf("%s: the first wait took it %d times of %d, the second every time\n", c.name, firstTook, c.rounds);
        ASSERT_TRUE(ReleaseMutex(mutex));
        CloseHandle(mutex);
    }
}

// Something other than a file where a name's file should be (a folder, a link, a FIFO, a socket)
// is refused, told once with its path however often the name is tried, and left as it is: a link
// is not followed, nothing is made or removed. Once it is gone, the name is made.
TEST_F(MutexTest, SomethingNotAFileInPlaceOfANamesFileIsRefusedToldOnceAndLeftAsItIs) {
    namespace fs = std::filesystem;
    const fs::path folder = root.path() / "run" / "mutex";
    fs::create_directories(folder);
    fs::permissions(root.path() / "run", fs::perms::owner_all);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path elsewhere = root.path() / "elsewhere";
    const fs::path kept = root.path() / "kept.txt";
    std::ofstream(kept) << "the user's";
    auto socketAt = [](const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    };
    struct tCase {
        const char* name;
        std::function<bool(const fs::path&)> put;
        fs::file_type left;
    };
    const std::vector<tCase> cases{
        {"Zt-Folder", [](const fs::path& f) { return fs::create_directory(f); }, fs::file_type::directory},
        {"Zt-Full-Folder",
         [](const fs::path& f) { return fs::create_directory(f) && bool(std::ofstream(f / "notes") << "mine"); },
         fs::file_type::directory},
        {"Zt-Link-To-Nothing", [&](const fs::path& f) { return fs::create_symlink(elsewhere, f), true; },
         fs::file_type::symlink},
        {"Zt-Link-To-A-File", [&](const fs::path& f) { return fs::create_symlink(kept, f), true; },
         fs::file_type::symlink},
        {"Zt-Fifo", [](const fs::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; }, fs::file_type::fifo},
        {"Zt-Socket", socketAt, fs::file_type::socket},
    };
    const fs::path logPath = root.path() / "program.log";
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    platform::setMutexLog(log);
    for (const tCase& c : cases) {
        const fs::path file = folder / (std::string("mutex-") + c.name);
        ASSERT_TRUE(c.put(file)) << c.name;
        const std::u16string name = wide(c.name);
        ::testing::internal::CaptureStderr();
        for (int attempt = 0; attempt < 3; ++attempt) {
            SetLastError(ERROR_SUCCESS);
            EXPECT_EQ(CreateMutexW(nullptr, attempt == 1, name.c_str()), nullptr) << c.name;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.name;
            SetLastError(ERROR_SUCCESS);
            EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr) << c.name;
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.name;
        }
        const std::string told = ::testing::internal::GetCapturedStderr();
        std::fflush(log);
        std::ifstream logged(logPath);
        const std::string inLog((std::istreambuf_iterator<char>(logged)), std::istreambuf_iterator<char>());
        auto count = [&file](const std::string& text) {
            std::size_t n = 0;
            for (std::size_t at = text.find(file.string()); at != std::string::npos; at = text.find(file.string(), at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count(told), 1u) << c.name << ": told " << told;
        EXPECT_EQ(count(inLog), 1u) << c.name << ": logged " << inLog;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << c.name << ": told " << told;

        EXPECT_EQ(fs::symlink_status(file).type(), c.left) << c.name;
        EXPECT_FALSE(fs::exists(elsewhere)) << c.name;
        std::ifstream keptNow(kept);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(keptNow)), std::istreambuf_iterator<char>()), "the user's");
        fs::remove_all(file);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        EXPECT_NE(mutex, nullptr) << c.name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS)) << c.name;
        CloseHandle(mutex);
    }
    platform::setMutexLog(nullptr);
    std::fclose(log);
}

namespace {

// A named mutex's file, for names made only of letters, digits and '-'.
std::filesystem::path fileOfName(const platform::FreshRoot& root, const std::string& name) {
    return root.path() / "run" / "mutex" / ("mutex-" + name);
}

// Runs step on a thread of its own; false when it had not returned within ten seconds (it is
// then left to return later, when what held it up lets go).
class tUnrelatedStep {
public:
    explicit tUnrelatedStep(std::function<void()> step)
        : thread_([this, step] {
              step();
              std::lock_guard<std::mutex> g(mutex_);
              done_ = true;
              doneChanged_.notify_all();
          }) {}
    ~tUnrelatedStep() { thread_.join(); }
    bool returned() {
        std::unique_lock<std::mutex> lock(mutex_);
        return doneChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_;
};

// Waits until that many waits stand in line for the mutex of that name, through a handle of this
// process opened for as long as it looks.
// An open that gives up at its bound (a loaded machine, a guard held) is tried again: the line is
// what is looked at here, not the open.
bool waitsInLineOf(const std::string& name, int count) {
    HANDLE mutex = nullptr;
    for (int i = 0; i < 100 && !mutex; ++i) {
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
        if (!mutex) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool inLine = mutex && waitsInLine(mutex, count);
    CloseHandle(mutex);
    return inLine;
}

// The locks of any process that wait for the file of that inode: for that byte, or for any.
int locksWaitingFor(ino_t inode, std::optional<off_t> byte = std::nullopt) {
    std::FILE* locks = std::fopen("/proc/locks", "r");
    if (!locks) return 0;
    char line[512];
    int waiting = 0;
    while (std::fgets(line, sizeof line, locks)) {
        if (!std::strstr(line, "->")) continue;
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        long long start = 0;
        const char* id = std::strchr(line, ':');
        for (const char* p = id ? id + 1 : line; *p; ++p)
            if (std::sscanf(p, " %x:%x:%llu %lld", &major, &minor, &ino, &start) == 4) {
                waiting += ino == inode && (!byte || start == *byte);
                break;
            }
    }
    std::fclose(locks);
    return waiting;
}

bool aLockWaitsFor(ino_t inode, off_t byte) { return locksWaitingFor(inode, byte) > 0; }

// Whether two waits sleep on the name's file, each on the lock of the wait ahead of it, within ten
// seconds.
bool twoWaitsAsleepOn(const std::filesystem::path& file) {
    struct stat identity{};
    if (::stat(file.c_str(), &identity) != 0) return false;
    for (int i = 0; i < 10000; ++i) {
        if (locksWaitingFor(identity.st_ino) == 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A peer that takes the mutex of that name over and over, stopped (as by a debugger or Ctrl+Z)
// while it holds the lock that guards the name's file; it goes on when the object ends.
class tStoppedInsideTheGuard {
public:
    tStoppedInsideTheGuard(const platform::FreshRoot& root, const std::string& name)
        : peer_(name), opened_(peer_.line()), file_(fileOfName(root, name)) {
        ::stat(file_.c_str(), &identity_);
        probe_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~tStoppedInsideTheGuard() {
        peer_.signal(SIGCONT);
        peer_.say("stop");
        peer_.line();
        ::close(probe_);
    }
    const std::string& opened() const { return opened_; }
    // Stops the peer where it holds the guard: it takes it thousands of times a second. A stop
    // is told once the peer has stopped, not as it is sent: a peer that still runs may let the
    // guard go before it stops.
    bool stop() {
        peer_.say("retake");
        if (peer_.line() != "retaking") return false;
        for (int i = 0; i < 100000; ++i) {
            peer_.signal(SIGSTOP);
            int status = 0;
            if (::waitpid(peer_.pid(), &status, WUNTRACED) != peer_.pid() || !WIFSTOPPED(status)) return false;
            if (guardHeld()) return true;
            peer_.signal(SIGCONT);
        }
        return false;
    }
    void resume() { peer_.signal(SIGCONT); }
    // Whether a thread of some process waits for the guard now (ten seconds at most).
    bool aThreadWaitsForTheGuard() const {
        for (int i = 0; i < 10000 && !aLockWaitsFor(identity_.st_ino, 2); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return aLockWaitsFor(identity_.st_ino, 2);
    }

private:
    bool guardHeld() const {
        struct flock range{};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 2;
        range.l_len = 1;
        return ::fcntl(probe_, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    }

    tMutexPeer peer_;
    const std::string opened_;
    const std::filesystem::path file_;
    struct stat identity_ {};
    int probe_ = -1;
};

}  // namespace

TEST_F(NamedMutexTest, AWaitOnAllTakesAMutexThatAnotherProcessKeepsTaking) {
    struct tCase {
        const char* name;
        bool eventSetWhileWaiting;  // the wait passes the mutex on until then
    };
    for (const tCase& c : {tCase{"Zt-All-1", false}, tCase{"Zt-All-2", true}}) {
        // Several processes, so that a wait of one of them stands in line whenever another lets go.
        std::vector<std::unique_ptr<tMutexPeer>> peers;
        for (int i = 0; i < 4; ++i) {
            peers.push_back(std::make_unique<tMutexPeer>(c.name));
            ASSERT_EQ(peers.back()->line().rfind("opened ", 0), 0u);
        }
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(c.name).c_str());
        HANDLE event = CreateEventW(nullptr, TRUE, !c.eventSetWhileWaiting, nullptr);
        for (auto& peer : peers) peer->say("retake");
        for (auto& peer : peers) ASSERT_EQ(peer->line(), "retaking");
        std::function<DWORD()> setSoon = [event] {
            Sleep(200);
            return SetEvent(event) ? 0u : 1u;
        };
        HANDLE setter = c.eventSetWhileWaiting ? CreateThread(nullptr, 0, runMutexStep, &setSoon, 0, nullptr) : nullptr;
        HANDLE both[2] = {event, mutex};
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), DWORD(WAIT_OBJECT_0)) << c.name;
        EXPECT_TRUE(ReleaseMutex(mutex)) << c.name;
        for (auto& peer : peers) peer->say("stop");
        for (auto& peer : peers) EXPECT_EQ(peer->line(), "stopped") << c.name;
        if (setter) {
            WaitForSingleObject(setter, INFINITE);
            CloseHandle(setter);
        }
        CloseHandle(event);
        CloseHandle(mutex);
    }
}

// A process stopped (by a debugger, Ctrl+Z) in the middle of a call on a named mutex holds the
// lock that guards its file: what this process waits for meanwhile that is not that mutex goes on.
TEST_F(NamedMutexTest, AProcessStoppedInsideANamedMutexCallHoldsUpNoUnrelatedWait) {
    const std::string name = "Zt-Stopped";
    tStoppedInsideTheGuard stopped(root, name);
    ASSERT_EQ(stopped.opened(), "opened 0");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    ASSERT_TRUE(stopped.stop());

    // A thread of this process waits for the mutex: it comes to the guard and waits there.
    std::function<DWORD()> takeIt = [mutex] {
        const DWORD taken = WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
        return taken;
    };
    HANDLE waiter = CreateThread(nullptr, 0, runMutexStep, &takeIt, 0, nullptr);
    ASSERT_TRUE(stopped.aThreadWaitsForTheGuard());

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD timedOut = WAIT_FAILED, signalled = WAIT_FAILED;
    {
        tUnrelatedStep waits([&] {
            timedOut = WaitForSingleObject(event, 100);
            SetEvent(event);
            signalled = WaitForSingleObject(event, 0);
        });
        EXPECT_TRUE(waits.returned());
        stopped.resume();
    }
    EXPECT_EQ(timedOut, DWORD(WAIT_TIMEOUT));
    EXPECT_EQ(signalled, DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(waiter, 10000), DWORD(WAIT_OBJECT_0));
    DWORD taken = WAIT_FAILED;
    GetExitCodeThread(waiter, &taken);
    EXPECT_EQ(taken, DWORD(WAIT_OBJECT_0));
    for (HANDLE h : {waiter, event, mutex}) CloseHandle(h);
}

namespace {

// A peer stopped (as by a debugger or Ctrl+Z) inside a named-mutex call, at a known point while it
// holds the lock that guards the name's file; it goes on when resumed, or at the end.
class tStoppedPeer {
public:
    explicit tStoppedPeer(const std::string& opened) : peer_(opened), opened_(peer_.line()) {}
    ~tStoppedPeer() { goOn(); }
    const std::string& opened() const { return opened_; }
    // Arms the stop and makes the call; true once the peer has stopped there.
    bool stopIn(const std::string& where, const std::string& call) {
        peer_.say("stop-in " + where);
        if (peer_.line() != "armed") return false;
        peer_.say(call);
        int status = 0;
        stopped_ = ::waitpid(peer_.pid(), &status, WUNTRACED) == peer_.pid() && WIFSTOPPED(status);
        return stopped_;
    }
    void goOn() {
        if (std::exchange(stopped_, false)) peer_.signal(SIGCONT);
    }
    // How the peer ended ("" while it runs or stays stopped), told without reaping it, so that its
    // number stays its own until the peer goes.
    std::string ended() const {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(peer_.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return "";
        return info.si_code == CLD_EXITED ? "exited with code " + std::to_string(info.si_status)
                                          : "ended by signal " + std::to_string(info.si_status);
    }
    tMutexPeer& peer() { return peer_; }

private:
    tMutexPeer peer_;
    const std::string opened_;
    bool stopped_ = false;
};

// What an open here answered: "opened <last error>" or "failed <last error>"; the handle is kept
// in handle when there is one.
std::string openHere(bool create, const std::string& name, HANDLE& handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    handle = create ? CreateMutexW(nullptr, FALSE, wide(name).c_str()) : OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    return (handle ? "opened " : "failed ") + std::to_string(GetLastError());
}

}  // namespace

// A process stopped inside a call on a name holds the lock that guards the name's file. Opening
// or closing that name here waits a short while at most: a name that process has open is opened
// without it (CreateMutexW says it existed, OpenMutexW leaves the last error as it was), and a
// name it is making or letting go is not made now, which is told once. The other names of this
// process open, take, release and close meanwhile. Once the stopped process goes on, the name is
// one mutex, owned by one process at a time.
TEST_F(NamedMutexTest, AnOpenOrCloseOfANameAStoppedProcessHoldsEndsSoonAndHoldsUpNoOtherName) {
    struct tCase {
        const char* name;
        const char* where;  // where the peer stops: inside a take, making the name, letting it go
        const char* call;   // the peer's call that stops there
        const char* created;  // what CreateMutexW here answers meanwhile
        const char* opened;   // and OpenMutexW
        const char* answered;  // what the peer's call answers once it goes on
    };
    const std::string timedOut = "failed " + std::to_string(ERROR_TIMEOUT);
    const std::string notFound = "failed " + std::to_string(ERROR_FILE_NOT_FOUND);
    const std::string unchanged = "opened " + std::to_string(ERROR_INVALID_HANDLE);
    const std::vector<tCase> cases{
        {"Zt-Stopped-Inside", "inside", "take", "opened 183", unchanged.c_str(), "0"},
        {"Zt-Stopped-Making", "making", "open Zt-Stopped-Making", timedOut.c_str(), notFound.c_str(), "opened 0"},
        {"Zt-Stopped-Letting", "letting", "close", timedOut.c_str(), notFound.c_str(), "closed"},
    };
    for (const tCase& c : cases) {
        const bool making = std::string(c.where) == "making";
        tStoppedPeer stopped(making ? std::string(c.name) + "-Before" : c.name);
        ASSERT_EQ(stopped.opened(), "opened 0") << c.name;
        // A handle of this process to close while the peer is stopped.
        HANDLE closing = making ? nullptr : OpenMutexW(SYNCHRONIZE, FALSE, wide(c.name).c_str());
        if (!making && std::string(c.where) == "letting") {
            CloseHandle(std::exchange(closing, nullptr));  // the peer's close is the last
        }
        ASSERT_TRUE(stopped.stopIn(c.where, c.call)) << c.name;

        std::string created, opened, takenMeanwhile, peerEnded;
        HANDLE kept = nullptr, other = nullptr;
        DWORD elsewhere = WAIT_FAILED;
        ::testing::internal::CaptureStderr();
        {
            tUnrelatedStep onTheName([&] {
                if (closing) CloseHandle(closing);
                created = openHere(true, c.name, kept);
                opened = openHere(false, c.name, other);
                if (!kept) openHere(true, c.name, other);  // refused again: told once
                if (kept) {
                    const DWORD taken = WaitForSingleObject(kept, 0);
                    takenMeanwhile = std::to_string(taken);
                    // Not left to be abandoned as this thread ends: what follows judges the peer.
                    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(kept);
                }
                if (other) CloseHandle(other);
            });
            tUnrelatedStep onAnotherName([&] {
                HANDLE another = CreateMutexW(nullptr, FALSE, wide(std::string(c.name) + "-Other").c_str());
                elsewhere = WaitForSingleObject(another, 0);
                ReleaseMutex(another);
                CloseHandle(another);
            });
            EXPECT_TRUE(onTheName.returned()) << c.name << ": an open or close waited for the stopped process";
            EXPECT_TRUE(onAnotherName.returned()) << c.name;
            peerEnded = stopped.ended();
            stopped.goOn();
        }
        const std::string told = ::testing::internal::GetCapturedStderr();
        // What this process answered is judged against a process stopped inside its call all the
        // while. One that ended meanwhile (nothing here ends it: only a signal from elsewhere ends a
        // stopped process) holds nothing, and the name is rightly made afresh.
        ASSERT_EQ(peerEnded, "") << c.name << ": the peer, stopped inside its call, ended meanwhile";
        EXPECT_EQ(created, c.created) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(elsewhere, DWORD(WAIT_OBJECT_0)) << c.name;
        const std::string file = fileOfName(root, c.name).string();
        const bool refused = created.rfind("failed", 0) == 0;
        EXPECT_EQ(told.find(file) != std::string::npos, refused) << c.name << ": told " << told;
        EXPECT_EQ(told.find(file), told.rfind(file)) << c.name << ": told twice: " << told;
        if (kept) {
            EXPECT_EQ(takenMeanwhile, std::to_string(WAIT_TIMEOUT)) << c.name;
        }

        EXPECT_EQ(stopped.peer().line(), c.answered) << c.name;
        // One mutex, owned by one process at a time.
        if (!kept) {
            EXPECT_EQ(openHere(true, c.name, kept), std::string("opened ") + (making ? "183" : "0")) << c.name;
        }
        if (std::string(c.answered) == "0") {
            EXPECT_EQ(WaitForSingleObject(kept, 0), DWORD(WAIT_TIMEOUT)) << c.name;
            stopped.peer().say("release");
            EXPECT_EQ(stopped.peer().line(), "1") << c.name;
        }
        EXPECT_EQ(WaitForSingleObject(kept, 5000), DWORD(WAIT_OBJECT_0)) << c.name;
        if (std::string(c.answered) != "closed") {
            stopped.peer().say("try");
            const std::string tried = stopped.peer().line();
            EXPECT_EQ(tried, std::to_string(WAIT_TIMEOUT))
                << c.name << (tried.empty() ? ": the peer did not answer " + stopped.ended() : ": a second owner");
        }
        EXPECT_TRUE(ReleaseMutex(kept)) << c.name;
        CloseHandle(kept);
    }
}

namespace {

// The context switches so far of the threads of a process that its named mutexes use (its main
// thread, which waits here, and the threads the mutex names zt-mutex-*: a sanitizer's own threads
// wake by themselves), read from outside it; and of all its threads, and whether all of them sleep
// now (a thread only just made is not named yet).
struct tSwitches {
    long ofTheMutex = 0;
    long all = 0;
    bool asleep = true;
};

tSwitches switchesOf(pid_t pid) {
    tSwitches switches;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const bool ofTheMutex = task.path().filename() == std::to_string(pid) || name.rfind("zt-mutex-", 0) == 0;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0) switches.asleep = switches.asleep && line.find("(sleeping)") != std::string::npos;
            if (line.find("ctxt_switches:") == std::string::npos) continue;
            const long count = std::stol(line.substr(line.find(':') + 1));
            switches.all += count;
            if (ofTheMutex) switches.ofTheMutex += count;
        }
    }
    return switches;
}

}  // namespace

// Eight processes stand in line for the mutex, each taking its place again at the end once it let
// the mutex go: a hand-over wakes the process it goes to, and not one thread of the six others
// that wait, however loaded the machine is.
TEST_F(NamedMutexTest, AHandOverWakesOnlyTheProcessOfTheNextWait) {
    const std::string name = "Zt-Eight";
    constexpr int kProcesses = 8, kHandOvers = 2 * kProcesses;
    std::vector<std::unique_ptr<tMutexPeer>> peers;
    for (int i = 0; i < kProcesses; ++i) {
        peers.push_back(std::make_unique<tMutexPeer>(name));
        ASSERT_EQ(peers.back()->line().rfind("opened ", 0), 0u);
    }
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    peers[0]->say("take");
    ASSERT_EQ(peers[0]->line(), "0");
    for (int i = 1; i < kProcesses; ++i) {
        peers[i]->say("take");
        ASSERT_TRUE(waitsInLine(mutex, i));
    }
    for (int k = 0; k < kHandOvers; ++k) {
        const int holder = k % kProcesses, next = (k + 1) % kProcesses;
        auto othersNow = [&] {
            std::vector<tSwitches> others;
            for (int i = 0; i < kProcesses; ++i)
                if (i != holder && i != next) others.push_back(switchesOf(peers[i]->pid()));
            return others;
        };
        // The waits that took their place last settle first: every thread of the others asleep
        // and staying so.
        std::vector<tSwitches> before = othersNow();
        bool settled = false;
        for (int i = 0; i < 10000 && !settled; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::vector<tSwitches> now = othersNow();
            settled = std::equal(now.begin(), now.end(), before.begin(), [](const tSwitches& a, const tSwitches& b) {
                return a.all == b.all && a.asleep && b.asleep;
            });
            before = now;
        }
        ASSERT_TRUE(settled) << "hand-over " << k;
        peers[holder]->say("release");
        ASSERT_EQ(peers[holder]->line(), "1");
        ASSERT_EQ(peers[next]->line(), "0") << "hand-over " << k << ": the next in line takes it";
        auto counts = [](const std::vector<tSwitches>& switches) {
            std::vector<long> counts;
            for (const tSwitches& s : switches) counts.push_back(s.ofTheMutex);
            return counts;
        };
        EXPECT_EQ(counts(othersNow()), counts(before))
            << "hand-over " << k << " from process " << holder << " to " << next << " woke another process that waits";
        peers[holder]->say("take");
        ASSERT_TRUE(waitsInLine(mutex, kProcesses - 1));
    }
    peers[kHandOvers % kProcesses]->say("release");
    CloseHandle(mutex);
}

// The user damages or removes a named mutex's file while one process holds the mutex and another
// waits for it: neither crashes, the wait ends when the holder lets go, and a process that opens
// the name afterwards either is refused or finds the mutex held, never owns it beside the holder.
TEST_F(NamedMutexTest, ADamagedOrRemovedFileMakesNoCrashHangOrSecondOwner) {
    struct tCase {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    auto fill = [](const std::filesystem::path& file, bool random) {
        const auto size = std::filesystem::file_size(file);
        std::string bytes(size, '\0');
        std::uint32_t seed = 12345;
        if (random)
            for (char& b : bytes) b = char((seed = seed * 1103515245 + 12345) >> 16);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        (void)!::pwrite(fd, bytes.data(), bytes.size(), 0);
        ::close(fd);
    };
    const std::vector<tCase> cases{
        {"Zt-Cut-Empty", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }},
        {"Zt-Cut-Short", [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 100); }},
        {"Zt-Zeroed", [&](const std::filesystem::path& f) { fill(f, false); }},
        {"Zt-Garbage", [&](const std::filesystem::path& f) { fill(f, true); }},
        {"Zt-File-Removed", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"Zt-Folder-Removed", [](const std::filesystem::path& f) { std::filesystem::remove_all(f.parent_path()); }},
    };
    for (const tCase& c : cases) {
        tMutexPeer holder(c.name);
        ASSERT_EQ(holder.line(), "opened 0") << c.name;
        tMutexPeer waiter(c.name);
        ASSERT_EQ(waiter.line(), "opened 183") << c.name;
        holder.say("take");
        ASSERT_EQ(holder.line(), "0") << c.name;
        waiter.say("wait 20000");
        ASSERT_TRUE(waitsInLineOf(c.name, 1)) << c.name;
        c.damage(fileOfName(root, c.name));

        tMutexPeer opener(c.name);
        const std::string opened = opener.line();
        EXPECT_TRUE(opened == "opened 183" || opened == "failed 5") << c.name << ": " << opened;
        if (opened == "opened 183") {
            opener.say("try");
            EXPECT_EQ(opener.line(), std::to_string(WAIT_TIMEOUT)) << c.name << ": a second owner";
        }
        holder.say("release");
        EXPECT_EQ(holder.line(), "1") << c.name;
        const std::string taken = waiter.line();
        EXPECT_TRUE(taken == "0" || taken == "128") << c.name << ": " << taken;
        if (opened == "opened 183") {
            opener.say("try");
            EXPECT_EQ(opener.line(), std::to_string(WAIT_TIMEOUT)) << c.name << ": a second owner";
        }
        waiter.say("release");
        EXPECT_EQ(waiter.line(), "1") << c.name;
    }
}

// The user damages the file while one process holds the mutex and a wait of another process and
// then one of this process stand in line, each process asleep until the wait just ahead of its
// own ends. This process looks at the file first: its wait stands in line again, now ahead of the
// other's, which then waits for it. This process waits from then on for what is ahead of its wait
// now, not for the other wait, so the release hands the mutex to it and it takes it.
TEST_F(NamedMutexTest, AWaitThatStandsInLineAgainAfterADamageWaitsForWhatIsNowAheadOfIt) {
    const std::string name = "Zt-Reordered";
    tMutexPeer holder(name);
    ASSERT_EQ(holder.line(), "opened 0");
    holder.say("take");
    ASSERT_EQ(holder.line(), "0");
    tMutexPeer ahead(name);
    ASSERT_EQ(ahead.line(), "opened 183");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    ahead.say("wait 20000");
    ASSERT_TRUE(waitsInLine(mutex, 1));
    std::function<DWORD()> takeIt = [mutex] {
        const DWORD taken = WaitForSingleObject(mutex, 10000);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(mutex);
        return taken;
    };
    HANDLE waiter = CreateThread(nullptr, 0, runMutexStep, &takeIt, 0, nullptr);
    ASSERT_TRUE(waitsInLine(mutex, 2));
    // Both processes asleep: the peer on the holder's wait, this one on the peer's.
    const std::filesystem::path file = fileOfName(root, name);
    ASSERT_TRUE(twoWaitsAsleepOn(file));

    // The waiting thread may look at the file before this one does: what either says is heard.
    ::testing::internal::CaptureStderr();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const char garbage[64] = "not the header of a mutex's file, written over it by the user";
    EXPECT_EQ(::pwrite(fd, garbage, sizeof garbage, 0), ssize_t(sizeof garbage));
    ::close(fd);
    EXPECT_EQ(platform::testing::mutexWaitsInLine(mutex), 1) << "this process's wait alone stands in line again";
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);

    holder.say("release");
    EXPECT_EQ(holder.line(), "1");
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD taken = WAIT_FAILED;
    GetExitCodeThread(waiter, &taken);
    EXPECT_EQ(taken, DWORD(WAIT_ABANDONED)) << "the damage abandons it to its next owner";
    EXPECT_EQ(ahead.line(), "0");
    ahead.say("release");
    EXPECT_EQ(ahead.line(), "1");
    CloseHandle(waiter);
    CloseHandle(mutex);
}

// A process waits behind another that is stopped (by a debugger, Ctrl+Z); the user damages the
// file, and the holder, as it lets the mutex go, starts the state afresh, which leaves neither wait
// in line. This process's wait stands in line again and takes the mutex at once, without waiting
// for the stopped process, which was ahead of it only in the line before.
TEST_F(NamedMutexTest, AWaitBehindAStoppedProcessTakesTheMutexWhenADamageLeavesNeitherInLine) {
    const std::string name = "Zt-Behind-Stopped";
    tMutexPeer holder(name);
    ASSERT_EQ(holder.line(), "opened 0");
    holder.say("take");
    ASSERT_EQ(holder.line(), "0");
    tMutexPeer stopped(name);
    ASSERT_EQ(stopped.line(), "opened 183");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    stopped.say("wait 20000");
    ASSERT_TRUE(waitsInLine(mutex, 1));
    std::function<DWORD()> takeIt = [mutex] {
        const DWORD taken = WaitForSingleObject(mutex, 20000);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(mutex);
        return taken;
    };
    HANDLE waiter = CreateThread(nullptr, 0, runMutexStep, &takeIt, 0, nullptr);
    ASSERT_TRUE(waitsInLine(mutex, 2));
    const std::filesystem::path file = fileOfName(root, name);
    ASSERT_TRUE(twoWaitsAsleepOn(file));
    stopped.signal(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(stopped.pid(), &status, WUNTRACED), stopped.pid());

    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const char garbage[64] = "not the header of a mutex's file, written over it by the user";
    ASSERT_EQ(::pwrite(fd, garbage, sizeof garbage, 0), ssize_t(sizeof garbage));
    ::close(fd);
    holder.say("release");
    EXPECT_EQ(holder.line(), "1");
    EXPECT_EQ(WaitForSingleObject(waiter, 5000), DWORD(WAIT_OBJECT_0)) << "the wait waited for the stopped process";
    stopped.signal(SIGCONT);
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), DWORD(WAIT_OBJECT_0));
    DWORD taken = WAIT_FAILED;
    GetExitCodeThread(waiter, &taken);
    EXPECT_EQ(taken, DWORD(WAIT_ABANDONED)) << "the damage abandons it to its next owner";
    const std::string tookAfter = stopped.line();
    EXPECT_TRUE(tookAfter == "0" || tookAfter == "128") << tookAfter;
    stopped.say("release");
    EXPECT_EQ(stopped.line(), "1");
    CloseHandle(waiter);
    CloseHandle(mutex);
}

namespace {

// The lines of the waits in a named mutex's file, from byte 4096, 40 bytes each: id, place, byte,
// the open file of the process that waits, kind.
struct tLineInFile {
    std::uint64_t id, place, byte, openId;
    std::uint32_t kind, unused;
};

// Rewrites the lines in use (a nonzero id) with change, which is told the holder's line too.
using LinesChange = std::function<void(std::vector<tLineInFile>&, std::uint64_t holder)>;
void changeLines(const std::filesystem::path& file, const LinesChange& change) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    std::uint32_t lineCount = 0;
    std::uint64_t holder = 0;
    (void)!::pread(fd, &lineCount, sizeof lineCount, 40);
    (void)!::pread(fd, &holder, sizeof holder, 24);
    std::vector<tLineInFile> lines(lineCount), used;
    (void)!::pread(fd, lines.data(), lines.size() * sizeof(tLineInFile), 4096);
    for (const tLineInFile& line : lines)
        if (line.id) used.push_back(line);
    change(used, holder);
    std::size_t next = 0;
    for (tLineInFile& line : lines)
        if (line.id) line = used[next++];
    (void)!::pwrite(fd, lines.data(), lines.size() * sizeof(tLineInFile), 4096);
    ::close(fd);
}

}  // namespace

// Damage that the checks of a file alone cannot see is seen by the process whose lines it changed
// or removed, or by any process when two lines share a byte: it is told, and the mutex is
// abandoned to its next owner, as for other damage.
TEST_F(NamedMutexTest, ALineOfAWaitOverwrittenSoThatItStillLooksSoundIsToldAsDamage) {
    struct tCase {
        const char* name;
        LinesChange change;
    };
    const std::vector<tCase> cases{
        {"Zt-Line-Of-Another-Process",
         [](std::vector<tLineInFile>& lines, std::uint64_t) {
             for (tLineInFile& line : lines) line.openId ^= 0x5a5a5a5a;
         }},
        {"Zt-Lines-Sharing-A-Byte",
         [](std::vector<tLineInFile>& lines, std::uint64_t) {
             for (tLineInFile& line : lines) line.byte = lines.front().byte;
         }},
        {"Zt-Line-Gone",
         [](std::vector<tLineInFile>& lines, std::uint64_t holder) {
             for (tLineInFile& line : lines)
                 if (line.id != holder) line.id = 0;
         }},
    };
    for (const tCase& c : cases) {
        tMutexPeer holder(c.name);
        ASSERT_EQ(holder.line(), "opened 0") << c.name;
        holder.say("take");
        ASSERT_EQ(holder.line(), "0") << c.name;
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(c.name).c_str());
        std::function<DWORD()> takeIt = [mutex] {
            const DWORD taken = WaitForSingleObject(mutex, 10000);
            if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(mutex);
            return taken;
        };
        HANDLE waiter = CreateThread(nullptr, 0, runMutexStep, &takeIt, 0, nullptr);
        ASSERT_TRUE(waitsInLine(mutex, 1)) << c.name;
        // The waiting thread may look at the file again before this one does: what either says
        // is heard.
        ::testing::internal::CaptureStderr();
        changeLines(fileOfName(root, c.name), c.change);
        platform::testing::mutexWaitsInLine(mutex);
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("was damaged (a line of it was overwritten)"), std::string::npos) << c.name << ": " << told;
        holder.say("release");
        EXPECT_EQ(holder.line(), "1") << c.name;
        EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), DWORD(WAIT_OBJECT_0)) << c.name;
        DWORD taken = WAIT_FAILED;
        GetExitCodeThread(waiter, &taken);
        EXPECT_EQ(taken, DWORD(WAIT_ABANDONED)) << c.name;
        CloseHandle(waiter);
        CloseHandle(mutex);
    }
}

TEST_F(NamedMutexTest, AMutexsFileGoesWithItsLastHandleInWhicheverProcess) {
    const std::filesystem::path folder = root.path() / "run" / "mutex";
    auto files = [&folder] {
        std::error_code ignored;
        auto entries = std::filesystem::directory_iterator(folder, ignored);
        return std::distance(begin(entries), end(entries));
    };
    for (int i = 0; i < 300; ++i) {
        HANDLE mutex = CreateMutexW(nullptr, i % 2 == 0, wide("Zt-Many-" + std::to_string(i)).c_str());
        ASSERT_NE(mutex, nullptr);
        CloseHandle(mutex);
    }
    EXPECT_EQ(files(), 0);

    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Zt-Shared-File");
    {
        tMutexPeer peer("Zt-Shared-File");
        ASSERT_EQ(peer.line(), "opened 183");
        CloseHandle(mutex);
        EXPECT_EQ(files(), 1) << "the peer still holds it open";
    }
    EXPECT_EQ(files(), 0);
}

// Two processes open, take and close one name over and over: a file removed by the one that
// closed it last is never the one the other goes on using, so there is one owner at a time.
TEST_F(NamedMutexTest, ANameOpenedAsItsLastHandleClosesIsStillOneMutex) {
    const std::string name = "Zt-Churn";
    tMutexPeer peer(name);
    ASSERT_EQ(peer.line(), "opened 0");
    CloseHandle(OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str()));
    constexpr int kTimes = 3000;
    peer.say("churn " + std::to_string(kTimes));
    const std::string mark = (root.path() / "owner").string();
    int taken = 0, seenOther = 0;
    for (int i = 0; i < kTimes; ++i) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
        ASSERT_NE(mutex, nullptr);
        const DWORD answer = WaitForSingleObject(mutex, 0);
        if (answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED) {
            ++taken;
            const int fd = ::open(mark.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0) ++seenOther;
            if (fd >= 0) {
                ::close(fd);
                ::unlink(mark.c_str());
            }
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
    }
    const std::string answer = peer.line();
    EXPECT_EQ(seenOther, 0);
    EXPECT_EQ(answer.substr(answer.find(' ') + 1), "0") << answer;
    EXPECT_GT(taken, 0);
}

TEST_F(NamedMutexTest, AnyNumberOfWaitsStandInLine) {
    const std::string name = "Zt-Crowd";
    tMutexPeer peer(name);
    ASSERT_EQ(peer.line(), "opened 0");
    peer.say("take");
    ASSERT_EQ(peer.line(), "0");
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    constexpr int kWaits = 250;
    std::function<DWORD()> takeIt = [mutex] {
        const DWORD taken = WaitForSingleObject(mutex, 20000);
        ReleaseMutex(mutex);
        return taken;
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < kWaits; ++i) threads.push_back(CreateThread(nullptr, 0, runMutexStep, &takeIt, 0, nullptr));
    EXPECT_TRUE(waitsInLine(mutex, kWaits));
    peer.say("release");
    EXPECT_EQ(peer.line(), "1");
    int tookIt = 0;
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        DWORD taken = WAIT_FAILED;
        GetExitCodeThread(thread, &taken);
        tookIt += taken == WAIT_OBJECT_0;
        CloseHandle(thread);
    }
    EXPECT_EQ(tookIt, kWaits);
    CloseHandle(mutex);
}

// The fuzz target's corpus: whatever the file holds while its owner holds the mutex.
TEST_F(NamedMutexTest, AnyBytesInTheFileWhileItIsHeldLeaveItSound) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MUTEX_FUZZ_DIR "/mutex-corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(platform::testing::survivesMutexFile(
            root.path().string(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// A process of an earlier build holds the name open in the form it knows: this build leaves that
// file as it is and refuses the name, rather than starting it afresh under that process.
TEST_F(MutexTest, ANameHeldInAnEarlierFormIsRefusedAndItsFileKept) {
    const std::filesystem::path folder = root.path() / "run" / "mutex";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(root.path() / "run", std::filesystem::perms::owner_all);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::filesystem::path file = folder / "mutex-Zt-Earlier";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::uint32_t earlierForm = 0x5a544d02;
    ASSERT_EQ(::pwrite(fd, &earlierForm, sizeof earlierForm, 0), ssize_t(sizeof earlierForm));
    ASSERT_EQ(::ftruncate(fd, 3 * 4096), 0);
    struct flock exists{};
    exists.l_type = F_RDLCK;
    exists.l_whence = SEEK_SET;
    exists.l_start = 1;  // the byte by which that form says the name is open
    exists.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &exists), 0);

    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Zt-Earlier"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    std::uint32_t form = 0;
    EXPECT_EQ(::pread(fd, &form, sizeof form, 0), ssize_t(sizeof form));
    EXPECT_EQ(form, earlierForm);
    EXPECT_EQ(std::filesystem::file_size(file), 3u * 4096);

    // Once that process is gone, the name is made afresh.
    ::close(fd);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Zt-Earlier");
    EXPECT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(mutex);
}
