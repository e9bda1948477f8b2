// Cross-thread event delivery: ids, delivery on the UI thread in posting order from real worker
// threads in both clock modes, dropped events for unregistered targets, and handlers that do
// not hold the dispatcher's lock.
#include "UiaFixture.h"

#include "QV/UIA/AsyncEventDispatcher.h"
#include "QV/GP/Init.h"
#include "QV/UIA/Init.h"

#include <atomic>
#include <functional>
#include <vector>

namespace pt = platform::testing;
using namespace QV::UIA;

namespace {

// Records the events it gets; onEvent runs inside the handler.
class RecordingTarget : public AsyncEventTarget<EventTarget> {
public:
    std::vector<int> events;
    std::function<void(int)> onEvent;
    // The base waits for a delivery on another thread only once this class's members are gone;
    // the handler uses them, so the wait comes first.
    ~RecordingTarget() override { AsyncEventDispatcher::instance().unregisterTarget(getTargetId()); }
    bool handleEvent(int event, void*, std::intptr_t) override {
        events.push_back(event);
        if (onEvent) onEvent(event);
        return true;
    }
};

// A stand-in thread running fn (the stepped clock knows about such threads).
HANDLE startThread(std::function<void()>* fn) {
    return CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        },
        fn, 0, nullptr);
}

// Dispatches messages until done() holds.
void pumpUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

}  // namespace

class AsyncEventTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        ASSERT_TRUE(dispatcher().create());
    }
    void TearDown() override {
        dispatcher().destroy();
        UiaTest::TearDown();
    }
    static AsyncEventDispatcher& dispatcher() { return AsyncEventDispatcher::instance(); }
};

TEST_F(AsyncEventTest, IdsAreConsecutiveAndNeverReused) {
    RecordingTarget a;
    const std::uint32_t first = a.getTargetId();
    std::uint32_t second;
    {
        RecordingTarget b;
        second = b.getTargetId();
    }
    RecordingTarget c;
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(c.getTargetId(), first + 2);
    HWND window = FindWindowW(nullptr, u"AsyncEventTargetWindow");
    ASSERT_EQ(window, dispatcher().getWindow());
    char16_t name[64] = {};
    GetClassNameW(window, name, 64);
    EXPECT_EQ(std::u16string(name).rfind(u"QVAsyncEventTargetWndClass", 0), 0u);
}

TEST_F(AsyncEventTest, EventsForUnregisteredTargetsAreDropped) {
    RecordingTarget kept;
    auto gone = std::make_unique<RecordingTarget>();
    const std::uint32_t goneId = gone->getTargetId();
    EXPECT_TRUE(gone->postEvent(7));
    EXPECT_TRUE(kept.postEvent(8));
    gone.reset();
    pt::pumpUntilIdle();
    EXPECT_EQ(kept.events, std::vector<int>{8});
    EXPECT_FALSE(dispatcher().dispatch(7, goneId));
}

// A handler may unregister its own target; the events after it are dropped.
TEST_F(AsyncEventTest, AHandlerMayUnregisterItsOwnTarget) {
    RecordingTarget target;
    target.onEvent = [&](int) { dispatcher().unregisterTarget(target.getTargetId()); };
    target.postEvent(1);
    target.postEvent(2);
    pt::pumpUntilIdle();
    EXPECT_EQ(target.events, std::vector<int>{1});
}

// Four worker threads post 250 events each: every event arrives once, on the UI thread, and
// each worker's events in the order it posted them. In both clock modes.
TEST_F(AsyncEventTest, WorkerPostsArriveOnceAndInOrder) {
    for (platform::ClockMode mode : {platform::ClockMode::Stepped, platform::ClockMode::Real}) {
        platform::Clock::setMode(mode);
        constexpr int kWorkers = 4, kEach = 250;
        RecordingTarget target;
        const DWORD uiThread = GetCurrentThreadId();
        std::atomic<bool> offThread{false};
        target.onEvent = [&](int) { offThread = offThread || GetCurrentThreadId() != uiThread; };
        std::vector<std::function<void()>> jobs;
        for (int w = 0; w < kWorkers; ++w)
            jobs.push_back([&target, w] {
                for (int i = 0; i < kEach; ++i) target.postEvent(w * 1000 + i);
            });
        std::vector<HANDLE> threads;
        for (auto& job : jobs) threads.push_back(startThread(&job));
        pumpUntil([&] { return target.events.size() >= std::size_t(kWorkers * kEach); });
        for (HANDLE t : threads) {
            WaitForSingleObject(t, INFINITE);
            CloseHandle(t);
        }
        pt::pumpUntilIdle();
        EXPECT_FALSE(offThread);
        ASSERT_EQ(target.events.size(), std::size_t(kWorkers * kEach));
        std::vector<int> next(kWorkers, 0);
        for (int e : target.events) {
            const int w = e / 1000;
            ASSERT_EQ(e % 1000, next[w]) << "worker " << w;
            ++next[w];
        }
    }
}

// The lock is not held while a target handles its event: a handler that waits for a worker
// which registers and unregisters a target of its own does not deadlock.
TEST_F(AsyncEventTest, AHandlerCanWaitForAWorkerThatRegisters) {
    RecordingTarget target;
    std::function<void()> job = [] { RecordingTarget local; };
    DWORD waited = WAIT_FAILED;
    HANDLE worker = nullptr;
    target.onEvent = [&](int) {
        worker = startThread(&job);
        waited = WaitForSingleObject(worker, 5000);
    };
    target.postEvent(1);
    pt::pumpUntilIdle();
    ASSERT_NE(worker, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    EXPECT_EQ(waited, DWORD(WAIT_OBJECT_0));
}

// A worker that unregisters a target while its handler runs waits until the handler returns, so
// it can then destroy the target safely. Real clock: the worker's wait is not one the stepped
// clock knows about.
TEST_F(AsyncEventTest, UnregisteringATargetInDeliveryWaitsForItsHandler) {
    platform::Clock::setMode(platform::ClockMode::Real);
    auto target = std::make_unique<RecordingTarget>();
    HANDLE unregistered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> handlerDone{false}, destroyedAfterHandler{false};
    const std::uint32_t id = target->getTargetId();
    std::function<void()> job = [&] {
        dispatcher().unregisterTarget(id);
        destroyedAfterHandler = handlerDone.load();
        target.reset();
        SetEvent(unregistered);
    };
    HANDLE worker = nullptr;
    DWORD duringHandler = WAIT_FAILED;
    target->onEvent = [&](int) {
        worker = startThread(&job);
        duringHandler = WaitForSingleObject(unregistered, 100);
        handlerDone = true;
    };
    target->postEvent(1);
    pt::pumpUntilIdle();
    ASSERT_NE(worker, nullptr);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    CloseHandle(unregistered);
    EXPECT_EQ(duringHandler, DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(destroyedAfterHandler);
}

TEST_F(AsyncEventTest, CreateReportsAFailedStep) {
    dispatcher().destroy();
    pt::failCall(pt::eUserCall::RegisterClass);
    EXPECT_FALSE(dispatcher().create());
    dispatcher().destroy();
    pt::failCall(pt::eUserCall::CreateWindow);
    EXPECT_FALSE(dispatcher().create());
    EXPECT_EQ(dispatcher().getWindow(), nullptr);
    dispatcher().destroy();
    EXPECT_TRUE(dispatcher().create());
}

TEST_F(AsyncEventTest, TheLibraryStartMakesTheWindow) {
    dispatcher().destroy();
    ASSERT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild));
    ASSERT_TRUE(Init_UIA(kVersion, kBuild));
    EXPECT_NE(FindWindowW(nullptr, u"AsyncEventTargetWindow"), nullptr);
    Deinit_UIA();
    Deinit_GP();
    EXPECT_EQ(FindWindowW(nullptr, u"AsyncEventTargetWindow"), nullptr);
    EXPECT_EQ(dispatcher().getWindow(), nullptr);
    ASSERT_TRUE(dispatcher().create());
}
