#include "UserFixture.h"

#include "platform/ThreadObject.h"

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
