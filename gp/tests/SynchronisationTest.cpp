#include "QV/GP/Mutex.h"
#include "QV/GP/ReadWriteLock.h"
#include "QV/GP/StopWatch.h"
#include "QV/GP/Thread.h"

#include "../src/Threads/CriticalSectionPool.h"
#include "../../platform/core/tests/SteppedClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace QV::GP;
using DETAIL::CriticalSectionPool;

TEST(MutexTest, InitTakesOneRecordAndTheDestructorGivesItBack) {
    CriticalSectionPool& pool = CriticalSectionPool::instance();
    ASSERT_TRUE(pool.start());
    const std::size_t blocks = pool.blockCount();
    std::vector<std::unique_ptr<Mutex>> mutexes;
    // Fill the first block (it may already hold other records), then one more.
    while (pool.blockCount() == blocks) {
        mutexes.push_back(std::make_unique<Mutex>());
        ASSERT_TRUE(mutexes.back()->init());
        EXPECT_TRUE(mutexes.back()->init());  // a second init takes no second record
    }
    EXPECT_EQ(pool.blockCount(), blocks + 1);
    mutexes.back().reset();  // the only record of the new block
    EXPECT_EQ(pool.blockCount(), blocks);
}

TEST(MutexTest, PoolGrowsInBlocksOf80Then160And320And365) {
    CriticalSectionPool& pool = CriticalSectionPool::instance();
    pool.release();
    ASSERT_TRUE(pool.start());
    EXPECT_EQ(pool.nextBlockItems(), 80u);
    std::vector<std::unique_ptr<Mutex>> mutexes;
    const std::vector<std::size_t> next = {160, 320, 365, 365};
    for (std::size_t created = 0, block = 0; block < next.size(); ++created) {
        mutexes.push_back(std::make_unique<Mutex>());
        mutexes.back()->init();
        if (pool.blockCount() == block + 2) {
            EXPECT_EQ(pool.nextBlockItems(), next[block]);
            ++block;
        }
    }
    mutexes.clear();
    EXPECT_EQ(pool.blockCount(), 1u);
}

TEST(MutexTest, WorksWhenThePoolIsNotStartedAndIsReentrant) {
    CriticalSectionPool::instance().release();
    Mutex mutex;
    ASSERT_TRUE(mutex.init());
    {
        Mutex::ScopedLock outer(mutex);
        Mutex::ScopedLock inner(mutex);
    }
    mutex.lock();
    mutex.unlock();
}

class ReadWriteLockTest : public SteppedClockTest {};

namespace {

struct Scene {
    ReadWriteLock lock;
    std::atomic<bool> writerIn{false};
    std::atomic<int> readersIn{0};
    Event writerMayLeave;
    Scene() { writerMayLeave.create(); }
};

DWORD WINAPI writer(LPVOID param) {
    auto* scene = static_cast<Scene*>(param);
    scene->lock.writeLock();
    scene->writerIn = true;
    scene->writerMayLeave.wait();
    scene->writerIn = false;
    scene->lock.writeUnlock();
    return 0;
}

DWORD WINAPI reader(LPVOID param) {
    auto* scene = static_cast<Scene*>(param);
    ReadWriteLock::ScopedLock held(scene->lock, ReadWriteLock::ScopedLock::eRead);
    // Never inside while the writer is.
    DWORD result = scene->writerIn ? 1 : 0;
    ++scene->readersIn;
    return result;
}

// A stepped sleep ends only once every other thread is blocked.
void letOthersBlock() { Sleep(1); }

}  // namespace

TEST_F(ReadWriteLockTest, WriterWaitsForReadersAndReleasesTheWaitingReadersAtOnce) {
    Scene scene;
    for (int i = 0; i < 3; ++i) scene.lock.readLock();
    HANDLE w = CreateThread(nullptr, 0, writer, &scene, 0, nullptr);
    letOthersBlock();
    EXPECT_FALSE(scene.writerIn);
    scene.lock.readUnlock();
    scene.lock.readUnlock();
    letOthersBlock();
    EXPECT_FALSE(scene.writerIn);
    scene.lock.readUnlock();
    letOthersBlock();
    EXPECT_TRUE(scene.writerIn);

    HANDLE readers[2] = {CreateThread(nullptr, 0, reader, &scene, 0, nullptr),
                         CreateThread(nullptr, 0, reader, &scene, 0, nullptr)};
    letOthersBlock();
    EXPECT_EQ(scene.readersIn, 0);
    EXPECT_EQ((scene.lock.state() & ReadWriteLock::kWaitingMask) / ReadWriteLock::kWaitingReader, 2);
    scene.writerMayLeave.set();
    HANDLE all[3] = {w, readers[0], readers[1]};
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, INFINITE), DWORD(WAIT_OBJECT_0));
    EXPECT_EQ(scene.readersIn, 2);
    for (HANDLE r : readers) {
        DWORD sawWriter = 1;
        GetExitCodeThread(r, &sawWriter);
        EXPECT_EQ(sawWriter, 0u);
    }
    EXPECT_EQ(scene.lock.state(), 0);
    for (HANDLE h : all) CloseHandle(h);
}

TEST_F(ReadWriteLockTest, ScopedLockReleasesOnceAndKindNoneDoesNothing) {
    ReadWriteLock lock;
    {
        ReadWriteLock::ScopedLock none(lock, ReadWriteLock::ScopedLock::eNone);
        ReadWriteLock::ScopedLock read(lock, ReadWriteLock::ScopedLock::eReadShared);
        EXPECT_EQ(lock.state(), 1);
        read.release();
        EXPECT_EQ(lock.state(), 0);
    }
    {
        ReadWriteLock::ScopedLock write(lock, ReadWriteLock::ScopedLock::eWrite);
        EXPECT_EQ(lock.state(), ReadWriteLock::kWriter);
    }
    EXPECT_EQ(lock.state(), 0);
}

TEST(ThreadTest, PriorityTable) {
    const std::vector<std::pair<int, int>> table = {
        {0, THREAD_PRIORITY_NORMAL},        {1, THREAD_PRIORITY_HIGHEST},      {2, THREAD_PRIORITY_LOWEST},
        {3, THREAD_PRIORITY_TIME_CRITICAL}, {4, THREAD_PRIORITY_TIME_CRITICAL}, {5, THREAD_PRIORITY_IDLE},
        {6, THREAD_PRIORITY_BELOW_NORMAL},  {7, THREAD_PRIORITY_BELOW_NORMAL},  {9, THREAD_PRIORITY_NORMAL},
    };
    for (auto [priority, win32] : table) EXPECT_EQ(Thread::toWin32Priority(priority), win32) << priority;
}

TEST(ThreadTest, MainThreadIsCreatedOnceUntilDeleted) {
    ASSERT_TRUE(MainThread::createInstance());
    MainThread* main = MainThread::registered();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->id(), GetCurrentThreadId());
    ASSERT_NE(main->handle(), nullptr);
    EXPECT_EQ(GetThreadPriority(main->handle()), THREAD_PRIORITY_NORMAL);  // a real thread handle
    EXPECT_FALSE(MainThread::createInstance());
    MainThread::deleteInstance();
    EXPECT_EQ(MainThread::registered(), nullptr);
    EXPECT_TRUE(MainThread::createInstance());
    MainThread::deleteInstance();
}

TEST(ThreadTest, AnExistingMainThreadIsKeptByCreateInstance) {
    {
        MainThread own;
        EXPECT_TRUE(MainThread::createInstance());
        EXPECT_EQ(MainThread::registered(), &own);
        MainThread::deleteInstance();  // not the one it made: not deleted
        EXPECT_TRUE(own.closeHandle());
        EXPECT_FALSE(own.closeHandle());
    }
    EXPECT_EQ(MainThread::registered(), nullptr);
}

class StopWatchTest : public SteppedClockTest {};

TEST_F(StopWatchTest, MillisecondsOnTheCounter) {
    EXPECT_EQ(StopWatch::elapsedMs(0, PerformanceCounter::frequency()), 1000);
    EXPECT_EQ(PerformanceCounter::frequency(), 10'000'000);
    StopWatch watch;
    const auto start = watch.start();
    QV::GP::sleep(20);
    platform::Clock::advance(5 * platform::kTicksPerMillisecond - 1);
    const auto end = watch.stop();
    EXPECT_EQ(watch.startValue(), start);
    EXPECT_EQ(watch.endValue(), end);
    EXPECT_EQ(StopWatch::elapsedMs(start, end), 24);  // truncated
    EXPECT_EQ(PerformanceCounter::toMilliseconds(end - start), 24);
}
