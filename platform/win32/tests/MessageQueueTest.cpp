#include "UserFixture.h"

#include "platform/ThreadObject.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using platform::Clock;
using platform::kTicksPerMillisecond;
namespace pt = platform::testing;

namespace {

std::vector<std::pair<UINT_PTR, DWORD>> timerCalls;
void CALLBACK recordTimer(HWND, UINT, UINT_PTR id, DWORD time) { timerCalls.emplace_back(id, time); }

}  // namespace

using MessageQueueTest = UserTest;

TEST_F(MessageQueueTest, RetrievalOrderIsPostedInputPaintTimer) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pt::pumpUntilIdle();
    SetTimer(w, 7, 10, nullptr);
    Clock::advance(20 * kTicksPerMillisecond);
    InvalidateRect(w, nullptr, FALSE);
    pt::mouseMove(10, 10);
    PostMessageW(w, WM_USER + 1, 0, 0);
    PostMessageW(w, WM_USER + 2, 0, 0);

    std::vector<UINT> order;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        if (msg.message == WM_TIMER) KillTimer(w, 7);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
}

TEST_F(MessageQueueTest, PostedFloodStarvesTheTimer) {
    SetTimer(nullptr, 0, 40, recordTimer);
    timerCalls.clear();
    PostMessageW(nullptr, WM_USER, 0, 0);
    MSG msg;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
        ASSERT_EQ(msg.message, static_cast<UINT>(WM_USER));
        Clock::advance(kTicksPerMillisecond);
        PostMessageW(nullptr, WM_USER, 0, 0);
    }
    EXPECT_TRUE(timerCalls.empty());
    // The flood ends: the timer message comes at last, once.
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    DispatchMessageW(&msg);
    EXPECT_EQ(timerCalls.size(), 1u);
}

TEST_F(MessageQueueTest, ThreadTimerGetsANewIdThatReachesItsCallback) {
    timerCalls.clear();
    const UINT_PTR id = SetTimer(nullptr, 1, 40, recordTimer);
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, 1u);
    const auto start = Clock::now();
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);  // waits: the stepped clock moves to the due time
    EXPECT_EQ(Clock::now() - start, 40 * kTicksPerMillisecond);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, nullptr);
    DispatchMessageW(&msg);
    ASSERT_EQ(timerCalls.size(), 1u);
    EXPECT_EQ(timerCalls[0].first, id);
    EXPECT_EQ(timerCalls[0].second, static_cast<DWORD>(Clock::now() / kTicksPerMillisecond));

    EXPECT_TRUE(KillTimer(nullptr, id));
    pt::runFor(200);
    EXPECT_EQ(timerCalls.size(), 1u);
}

TEST_F(MessageQueueTest, QuitComesAfterPostedMessagesAndOnlyOnce) {
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostQuitMessage(3);
    PostMessageW(nullptr, WM_USER + 1, 0, 0);
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, QuitComesThroughAnyRangeFilter) {
    // A loop that takes only some messages ends on quit; the messages outside its range stay.
    struct tCase {
        const char* name;
        HWND window;
        UINT min, max;
        UINT remove;  // PM_REMOVE or PM_NOREMOVE through PeekMessageW; GetMessageW when ~0u
    };
    constexpr UINT kGet = ~0u;
    const HWND threadOnly = reinterpret_cast<HWND>(-1);
    const tCase cases[] = {
        {"PeekMessageW, the keys only", nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE},
        {"PeekMessageW without removing it", nullptr, WM_USER, WM_USER, PM_NOREMOVE},
        {"GetMessageW, a range without it", nullptr, WM_USER, WM_USER, kGet},
        {"GetMessageW, thread messages in a range", threadOnly, WM_USER, WM_USER, kGet},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        PostMessageW(nullptr, WM_APP, 0, 0);
        PostQuitMessage(3);
        MSG msg{};
        // A GetMessageW that missed it would wait for ever: the peeks come first and stop the test.
        if (c.remove == kGet)
            EXPECT_EQ(GetMessageW(&msg, c.window, c.min, c.max), FALSE);
        else
            ASSERT_TRUE(PeekMessageW(&msg, c.window, c.min, c.max, c.remove));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
        EXPECT_EQ(msg.wParam, 3u);
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
        const bool quitLeft = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        EXPECT_EQ(quitLeft, c.remove == PM_NOREMOVE);
    }
}

TEST_F(MessageQueueTest, WindowMinusOneTakesOnlyTheThreadsOwnMessages) {
    HWND w = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pt::pumpUntilIdle();
    const HWND threadOnly = reinterpret_cast<HWND>(-1);
    PostMessageW(w, WM_USER + 1, 0, 0);
    PostMessageW(nullptr, WM_USER, 7, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    InvalidateRect(w, nullptr, FALSE);
    pt::mouseMove(10, 10);

    MSG msg{};
    ASSERT_EQ(GetMessageW(&msg, threadOnly, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_TRUE(PeekMessageW(&msg, threadOnly, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_FALSE(PeekMessageW(&msg, threadOnly, 0, 0, PM_REMOVE)) << "the window's messages are not the thread's";

    // The window's messages, its input and its paint are all still there.
    std::vector<UINT> left;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        left.push_back(msg.message);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(left, (std::vector<UINT>{WM_USER + 1, WM_MOUSEMOVE, WM_PAINT}));
}

// A look filtered by window or by range takes the first queued input it matches, in queue order,
// and leaves the input before it (another window's, or outside the range) queued in its order for
// the next unfiltered look: a click on one window while a loop looks only at another is not lost.
TEST_F(MessageQueueTest, AFilteredLookTakesTheFirstInputItMatchesAndLeavesTheRest) {
    using tTaken = std::vector<std::pair<char, UINT>>;  // ('a' or 'b', message)
    const UINT kGet = ~0u;
    struct tCase {
        const char* name;
        std::function<void()> input;  // a lies at x 0-99, b at x 200-299; b has the focus
        bool windowA;                 // the filter: the window a, else any window
        UINT min, max;
        UINT remove;  // PM_REMOVE or PM_NOREMOVE through PeekMessageW; GetMessageW when kGet
        tTaken taken, left;
    };
    const auto clickB = [] { pt::mouseClick(VK_LBUTTON, 250, 50); };
    const tCase cases[] = {
        {"GetMessageW for a, after a click on b", [&] { clickB(); pt::mouseClick(VK_LBUTTON, 50, 50); }, true, 0, 0, kGet,
         {{'a', WM_LBUTTONDOWN}}, {{'b', WM_LBUTTONDOWN}, {'b', WM_LBUTTONUP}, {'a', WM_LBUTTONUP}}},
        {"PeekMessageW for a, only b's click queued", clickB, true, 0, 0, PM_REMOVE, {},
         {{'b', WM_LBUTTONDOWN}, {'b', WM_LBUTTONUP}}},
        {"PeekMessageW for a without removing, after a click on b",
         [&] { clickB(); pt::mouseClick(VK_LBUTTON, 50, 50); }, true, 0, 0, PM_NOREMOVE, {{'a', WM_LBUTTONDOWN}},
         {{'b', WM_LBUTTONDOWN}, {'b', WM_LBUTTONUP}, {'a', WM_LBUTTONDOWN}, {'a', WM_LBUTTONUP}}},
        {"the keys' range, behind a click", [&] { clickB(); pt::pressKey('K'); }, false, WM_KEYFIRST, WM_KEYLAST,
         PM_REMOVE, {{'b', WM_KEYDOWN}}, {{'b', WM_LBUTTONDOWN}, {'b', WM_LBUTTONUP}, {'b', WM_KEYUP}}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND a = create(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100), b = create(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
        SetFocus(b);
        pt::pumpUntilIdle();
        auto named = [&](const MSG& m) { return std::make_pair(m.hwnd == a ? 'a' : m.hwnd == b ? 'b' : '?', m.message); };
        c.input();
        tTaken taken, left;
        MSG msg{};
        const HWND filter = c.windowA ? a : nullptr;
        if (c.remove == kGet ? GetMessageW(&msg, filter, c.min, c.max) == TRUE
                             : PeekMessageW(&msg, filter, c.min, c.max, c.remove) != FALSE) {
            taken.push_back(named(msg));
            DispatchMessageW(&msg);
        }
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            const bool input = (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                               (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST);
            if (input) left.push_back(named(msg));
            DispatchMessageW(&msg);
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(left, c.left);
        DestroyWindow(a);
        DestroyWindow(b);
        pt::pumpUntilIdle();
    }
}

TEST_F(MessageQueueTest, AWindowThatDoesNotExistIsAnError) {
    const HWND missing = reinterpret_cast<HWND>(0x1234);
    MSG msg;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PeekMessageW(&msg, missing, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetMessageW(&msg, missing, 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessageQueueTest, IdleWaitCallsTheHook) {
    int calls = 0;
    platform::Dispatcher::setIdleHook([&calls] {
        if (++calls == 3) PostQuitMessage(0);
        return true;
    });
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(calls, 3);
}

TEST_F(MessageQueueTest, FailedRetrievalAnswersMinusOne) {
    pt::failCall(pt::eUserCall::GetMessage);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), -1);
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MessageQueueTest, PostFromAnotherThreadWakesTheLoop) {
    HWND w = create(WS_POPUP, 0, 0, 10, 10);
    auto worker = platform::ThreadObject::start([w] {
        PostMessageW(w, WM_USER + 5, 1, 2);
        return 0u;
    });
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    auto lock = platform::Dispatcher::lock();
    platform::Dispatcher::waitUntil(lock, [&] { return worker->isSignaled(); }, platform::kForever);
}

TEST_F(MessageQueueTest, SendFromAnotherThreadRunsInsideTheReceiversRetrieval) {
    HWND w = create(WS_POPUP, 0, 0, 10, 10);
    answers()[WM_USER + 9] = [](HWND, WPARAM wParam, LPARAM) { return LRESULT(wParam * 2); };
    LRESULT result = 0;
    auto worker = platform::ThreadObject::start([w, &result] {
        result = SendMessageW(w, WM_USER + 9, 21, 0);
        PostMessageW(w, WM_USER, 0, 0);
        return 0u;
    });
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(result, 42);
    auto lock = platform::Dispatcher::lock();
    platform::Dispatcher::waitUntil(lock, [&] { return worker->isSignaled(); }, platform::kForever);
}

TEST_F(MessageQueueTest, TimersOfADestroyedWindowStop) {
    HWND w = create(WS_POPUP, 0, 0, 10, 10);
    SetTimer(w, 1, 40, nullptr);
    PostMessageW(w, WM_USER, 0, 0);
    DestroyWindow(w);
    pt::clearMessageTrace();
    EXPECT_EQ(pt::pumpUntilIdle(), 0);
    pt::runFor(100);
    EXPECT_TRUE(messagesOf(w).empty());
}

TEST_F(MessageQueueTest, ALoopThatNeverEndsFailsInsteadOfHanging) {
    EXPECT_DEATH(
        {
            pt::setLoopTimeLimit(1000);
            SetTimer(nullptr, 0, 40, recordTimer);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        },
        "time limit");
    EXPECT_DEATH(
        {
            MSG msg;
            GetMessageW(&msg, nullptr, 0, 0);
        },
        "never be satisfied");
}

namespace {

// Posts a message that the wait under test takes, should that wait not have returned within a
// few seconds of real time: a wait that never blocks keeps the stepped clock from moving and
// would otherwise never end. Tells whether it had to.
class tRescue {
public:
    tRescue(HWND target, UINT message) : thread_([this, target, message] { run(target, message); }) {}
    ~tRescue() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            over_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool rescued() const { return rescued_; }
    static constexpr WPARAM kMark = 99;

private:
    void run(HWND target, UINT message) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(5), [this] { return over_; })) return;
        rescued_ = true;
        if (target == reinterpret_cast<HWND>(-1) || !target)
            PostThreadMessageW(threadId_, message, kMark, 0);
        else
            PostMessageW(target, message, kMark, 0);
    }

    const DWORD threadId_ = GetCurrentThreadId();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool over_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

}  // namespace

// A filtered GetMessageW blocks while nothing queued or due matches its filter, and returns with
// what matches when it comes: a message (posted here when the process would otherwise be idle)
// or a timer falling due.
TEST_F(MessageQueueTest, AFilteredWaitBlocksUntilWhatItTakesComes) {
    struct tCase {
        const char* name;
        int filter;  // 0: any window, 1: the window b, -1: the thread's own messages
        UINT min, max;
        std::function<void(HWND a, HWND b)> arrange;
        int expectedWindow;  // as filter
        UINT expected;
        WPARAM wParam;
    };
    const tCase cases[] = {
        {"a message outside the range", 0, WM_USER + 5, WM_USER + 5,
         [](HWND, HWND) { PostMessageW(nullptr, WM_USER + 1, 0, 0); }, 0, WM_USER + 5, 1},
        {"another window's message", 1, 0, 0, [](HWND a, HWND) { PostMessageW(a, WM_USER, 0, 0); }, 1, WM_USER, 1},
        {"a window's message for the thread's own", -1, 0, 0, [](HWND a, HWND) { PostMessageW(a, WM_USER, 0, 0); }, 0,
         WM_USER, 1},
        {"a due timer outside the range", 0, WM_USER, WM_USER,
         [](HWND a, HWND) {
             SetTimer(a, 1, 10, nullptr);
             Clock::advance(20 * kTicksPerMillisecond);
         },
         0, WM_USER, 1},
        {"another window's due timer", 1, 0, 0,
         [](HWND a, HWND b) {
             SetTimer(a, 1, 10, nullptr);
             SetTimer(b, 2, 50, nullptr);
             Clock::advance(20 * kTicksPerMillisecond);
         },
         1, WM_TIMER, 2},
        {"a quit for a window", 1, 0, 0, [](HWND, HWND) { PostQuitMessage(0); }, 1, WM_USER, 1},
        {"another window's input", 1, 0, 0,
         [](HWND a, HWND) {
             SetFocus(a);
             pt::pressKey('K');
         },
         1, WM_USER, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HWND a = create(WS_POPUP, 0, 0, 10, 10), b = create(WS_POPUP, 0, 0, 10, 10);
        auto window = [b](int which) { return which == 1 ? b : which == -1 ? reinterpret_cast<HWND>(-1) : nullptr; };
        const auto start = Clock::now();
        c.arrange(a, b);
        int idle = 0;
        platform::Dispatcher::setIdleHook([&] {
            ++idle;
            PostMessageW(window(c.expectedWindow) == reinterpret_cast<HWND>(-1) ? nullptr : window(c.expectedWindow),
                         c.expected, 1, 0);
            return true;
        });
        MSG msg{};
        {
            tRescue rescue(window(c.filter), c.min ? c.min : WM_USER);
            EXPECT_EQ(GetMessageW(&msg, window(c.filter), c.min, c.max), TRUE);
            EXPECT_FALSE(rescue.rescued()) << "the wait never blocked";
        }
        platform::Dispatcher::setIdleHook(nullptr);
        EXPECT_EQ(msg.message, c.expected);
        EXPECT_EQ(msg.hwnd, c.expectedWindow == 1 ? b : nullptr);
        EXPECT_EQ(msg.wParam, c.wParam);
        if (c.expected == WM_TIMER) {
            EXPECT_EQ(Clock::now() - start, 50 * kTicksPerMillisecond);
            EXPECT_EQ(idle, 0);
        } else {
            EXPECT_EQ(idle, 1);
        }
        DestroyWindow(a);
        DestroyWindow(b);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
}

// The next WM_TIMER is due one period after the last was due, however late that one was taken;
// periods missed meanwhile come as one message, not a burst.
TEST_F(MessageQueueTest, ATimerKeepsItsPeriodAndCoalescesTheOnesMissed) {
    struct tCase {
        const char* name;
        std::vector<unsigned> handling;  // ms the loop is busy after each WM_TIMER
        std::vector<unsigned> taken;     // ms after SetTimer
    };
    const tCase cases[] = {
        {"one taken late", {50, 0, 0, 0}, {40, 90, 120, 160}},
        {"three periods missed", {130, 0, 0, 0}, {40, 170, 200, 240}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = create(WS_POPUP, 0, 0, 10, 10);
        const auto start = Clock::now();
        SetTimer(w, 1, 40, nullptr);
        std::vector<unsigned> taken;
        MSG msg{};
        while (taken.size() < c.taken.size() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message != WM_TIMER) continue;
            Clock::advance(c.handling[taken.size()] * kTicksPerMillisecond);
            taken.push_back(unsigned((msg.time - start / kTicksPerMillisecond)));
        }
        EXPECT_EQ(taken, c.taken);
        DestroyWindow(w);
    }
}
