// Sent messages across threads, windows that end with their thread, enabling and disabling,
// and the process and thread a window belongs to.
#include "UserFixture.h"

#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

namespace pt = platform::testing;

namespace {

struct ThreadArgs {
    std::function<void()> body;
};

DWORD WINAPI runBody(LPVOID param) {
    static_cast<ThreadArgs*>(param)->body();
    return 0;
}

}  // namespace

class SendMessageTest : public UserTest {
protected:
    // Runs body on a new stand-in thread.
    HANDLE startThread(ThreadArgs& args) { return CreateThread(nullptr, 0, runBody, &args, 0, nullptr); }
    static void join(HANDLE thread) {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    // Pumps this thread's sent messages until the event is set.
    static void pumpUntil(HANDLE event) {
        MSG msg;
        while (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) {
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            WaitForSingleObject(event, 10);
        }
    }
};

TEST_F(SendMessageTest, AThreadWaitingInSendServesWhatIsSentToIt) {
    HWND mine = create(WS_POPUP, 0, 0, 10, 10);
    answers()[WM_USER + 1] = [](HWND, WPARAM wParam, LPARAM) { return LRESULT(wParam + 1); };
    HWND theirs = nullptr;
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LRESULT inner = 0;
    ThreadArgs args{[&] {
        theirs = create(WS_POPUP, 0, 0, 10, 10);
        SetEvent(created);
        // Their window answers WM_USER + 2 by sending back to this thread's window.
        answers()[WM_USER + 2] = [&](HWND, WPARAM, LPARAM) {
            inner = SendMessageW(mine, WM_USER + 1, 41, 0);
            return LRESULT(inner * 10);
        };
        pumpUntil(finished);
    }};
    HANDLE thread = startThread(args);
    WaitForSingleObject(created, INFINITE);
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 2, 0, 0), 420);
    EXPECT_EQ(inner, 42);
    SetEvent(finished);
    join(thread);
    CloseHandle(created);
    CloseHandle(finished);
}

TEST_F(SendMessageTest, SendTimeoutGivesUpOnABusyThreadAndBlockServesNothing) {
    HWND mine = create(WS_POPUP, 0, 0, 10, 10);
    HWND theirs = nullptr;
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadArgs args{[&] {
        theirs = create(WS_POPUP, 0, 0, 10, 10);
        SetEvent(created);
        WaitForSingleObject(release, INFINITE);  // busy: no message is retrieved
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }};
    HANDLE thread = startThread(args);
    WaitForSingleObject(created, INFINITE);
    const platform::Ticks start = platform::Clock::now();
    DWORD_PTR result = 77;
    EXPECT_FALSE(SendMessageTimeoutW(theirs, WM_USER + 3, 0, 0, SMTO_BLOCK, 250, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(platform::Clock::now() - start, 250 * platform::kTicksPerMillisecond);
    SetEvent(release);
    join(thread);
    // The message was taken back: their window never saw it.
    for (auto& entry : log()) EXPECT_NE(entry.second, static_cast<UINT>(WM_USER + 3));
    EXPECT_TRUE(SendMessageTimeoutW(mine, WM_USER + 4, 0, 0, SMTO_NORMAL, 10, &result));
    CloseHandle(created);
    CloseHandle(release);
}

TEST_F(SendMessageTest, ReplyMessageAnswersEarlyAndInSendMessageTellsWhoSent) {
    HWND mine = create(WS_POPUP, 0, 0, 10, 10);
    std::vector<BOOL> inSend;
    answers()[WM_USER + 5] = [&](HWND, WPARAM, LPARAM) {
        inSend.push_back(InSendMessage());
        const BOOL replied = ReplyMessage(7);
        inSend.push_back(replied);
        return LRESULT(8);  // too late: the sender has its answer
    };
    SendMessageW(mine, WM_USER + 5, 0, 0);
    EXPECT_EQ(inSend, (std::vector<BOOL>{FALSE, FALSE}));  // same thread: not a sent message
    inSend.clear();
    LRESULT got = 0;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadArgs args{[&] {
        got = SendMessageW(mine, WM_USER + 5, 0, 0);
        SetEvent(done);
    }};
    HANDLE thread = startThread(args);
    pumpUntil(done);
    join(thread);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(inSend, (std::vector<BOOL>{TRUE, TRUE}));
    EXPECT_FALSE(ReplyMessage(1));
    CloseHandle(done);
}

TEST_F(SendMessageTest, WindowsEndWithTheirThreadAndSendsToThemFail) {
    HWND theirs = nullptr;
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadArgs args{[&] {
        theirs = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
        SetEvent(created);
        Sleep(100);  // never retrieves a message, then ends
    }};
    HANDLE thread = startThread(args);
    WaitForSingleObject(created, INFINITE);
    SetLastError(0);
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 6, 0, 0), 0);  // returns once the thread is gone
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    join(thread);
    EXPECT_FALSE(IsWindow(theirs));
    for (auto& entry : log()) EXPECT_NE(entry.second, static_cast<UINT>(WM_USER + 6));
    CloseHandle(created);
}

TEST_F(SendMessageTest, WindowKnowsItsThreadAndProcess) {
    HWND mine = create(WS_POPUP, 0, 0, 10, 10);
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(mine, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
    DWORD theirThread = 0, theirTid = 0;
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND theirs = nullptr;
    ThreadArgs args{[&] {
        theirs = create(WS_POPUP, 0, 0, 10, 10);
        theirThread = GetCurrentThreadId();
        SetEvent(created);
        pumpUntil(finished);
    }};
    HANDLE thread = startThread(args);
    WaitForSingleObject(created, INFINITE);
    theirTid = GetWindowThreadProcessId(theirs, nullptr);
    EXPECT_EQ(theirTid, theirThread);
    EXPECT_TRUE(PostThreadMessageW(theirThread, WM_USER, 0, 0));
    SetEvent(finished);
    join(thread);
    pt::setWindowProcess(mine, 4242);
    EXPECT_EQ(GetWindowThreadProcessId(mine, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, 4242u);
    CloseHandle(created);
    CloseHandle(finished);
}

TEST_F(SendMessageTest, CopyDataReachesTheReceiverAsACopy) {
    HWND mine = create(WS_POPUP, 0, 0, 10, 10);
    std::vector<BYTE> seen;
    const void* seenAt = nullptr;
    ULONG_PTR seenId = 0;
    answers()[WM_COPYDATA] = [&](HWND, WPARAM, LPARAM lParam) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        seenId = cds->dwData;
        seenAt = cds->lpData;
        seen.assign(static_cast<const BYTE*>(cds->lpData), static_cast<const BYTE*>(cds->lpData) + cds->cbData);
        return LRESULT(1);
    };
    BYTE data[5] = {1, 2, 3, 4, 5};
    COPYDATASTRUCT cds{10003, 3, data};
    EXPECT_EQ(SendMessageW(mine, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    EXPECT_EQ(seenId, 10003u);
    EXPECT_NE(seenAt, static_cast<const void*>(data));
    EXPECT_EQ(seen, (std::vector<BYTE>{1, 2, 3}));
    // A record that names bytes it does not have is refused.
    COPYDATASTRUCT missing{1, 8, nullptr};
    SetLastError(0);
    EXPECT_EQ(SendMessageW(mine, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&missing)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SendMessageTest, EnableWindowTellsTheWindowAndDisabledWindowsGetNoInput) {
    HWND w = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    HWND child = create(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, w);
    SetActiveWindow(w);
    SetFocus(w);
    pt::pumpUntilIdle();
    struct Step {
        BOOL enable;
        BOOL previous;  // EnableWindow's answer: whether it was disabled
        std::vector<UINT> messages;
    };
    const Step steps[] = {
        {FALSE, FALSE, {WM_CANCELMODE, WM_ENABLE}},
        {FALSE, TRUE, {}},
        {TRUE, TRUE, {WM_ENABLE}},
        {TRUE, FALSE, {}},
    };
    for (const Step& s : steps) {
        pt::clearMessageTrace();
        EXPECT_EQ(EnableWindow(w, s.enable), s.previous);
        EXPECT_EQ(messagesOf(w), s.messages);
        EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_DISABLED) != 0, !s.enable) << "the style shows the state";
        if (!s.messages.empty() && s.messages.back() == WM_ENABLE) {
            EXPECT_EQ(pt::messageTrace(w).back().wParam, static_cast<WPARAM>(s.enable));
        }
    }

    const RECT client = clientRect(w);
    POINT inside{client.right - 10, client.bottom - 10};
    ClientToScreen(w, &inside);
    auto inputOf = [&](HWND h) {
        return messagesOf(h, {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEACTIVATE, WM_CAPTURECHANGED, WM_MOUSEMOVE});
    };
    EnableWindow(w, FALSE);
    pt::clearMessageTrace();
    pt::mouseClick(VK_LBUTTON, inside.x, inside.y);
    POINT overChild{10, 10};
    ClientToScreen(child, &overChild);
    pt::mouseClick(VK_LBUTTON, overChild.x, overChild.y);
    pt::pressKey('A');
    pt::pumpUntilIdle();
    EXPECT_TRUE(inputOf(w).empty());
    EXPECT_TRUE(inputOf(child).empty());

    // The bit is the state: set through the style it disables, without WM_ENABLE.
    SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) & ~WS_DISABLED);
    EXPECT_TRUE(IsWindowEnabled(w));
    SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) | WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(w));

    EnableWindow(w, TRUE);
    pt::clearMessageTrace();
    pt::mouseClick(VK_LBUTTON, inside.x, inside.y);
    pt::pressKey('A');
    pt::pumpUntilIdle();
    EXPECT_EQ(inputOf(w), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
}

namespace {

// What the threads of the real-time test run, with no state shared beyond atomics and handles.
std::atomic<int> postsSeen{0};
HANDLE busyEntered = nullptr;

LRESULT CALLBACK realTimeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_USER + 1: return LRESULT(wParam + 1);
    case WM_USER + 2: ++postsSeen; return 0;
    case WM_USER + 3:  // busy until the event in wParam is set
        SetEvent(busyEntered);
        WaitForSingleObject(reinterpret_cast<HANDLE>(wParam), INFINITE);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void pumpUntilQuit() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// Where the receiving thread waits while another thread sends to it.
enum class eReceiverWait { MessageLoop, SendToBusyThread, SendTimeoutToBusyThread };

const char* nameOf(eReceiverWait wait) {
    switch (wait) {
    case eReceiverWait::MessageLoop: return "MessageLoop";
    case eReceiverWait::SendToBusyThread: return "SendToBusyThread";
    case eReceiverWait::SendTimeoutToBusyThread: return "SendTimeoutToBusyThread";
    }
    return "";
}
void PrintTo(eReceiverWait wait, std::ostream* out) { *out << nameOf(wait); }

}  // namespace

// On the real clock each blocked wait sleeps on a condition of its own: what is sent or posted to
// a thread wakes that thread, whatever it waits in (a lost wake-up fails the send after its long
// time-out), and wakes no wait of another thread.
class RealTimeSendTest : public SendMessageTest, public ::testing::WithParamInterface<eReceiverWait> {
protected:
    void SetUp() override {
        SendMessageTest::SetUp();
        platform::Clock::setMode(platform::ClockMode::Real);
        WNDCLASSW wc{};
        wc.lpfnWndProc = realTimeProc;
        wc.lpszClassName = u"RealTime";
        ASSERT_NE(RegisterClassW(&wc), 0);
        postsSeen = 0;
        busyEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(busyEntered);
        SendMessageTest::TearDown();
    }
    static HWND createRealTime() {
        return CreateWindowExW(0, u"RealTime", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    // Starts a thread that makes a window, tells it and its thread id, runs wait and then its
    // message loop until WM_QUIT.
    HANDLE startWindowThread(ThreadArgs& args, HWND& window, DWORD& threadId, std::function<void()> wait) {
        HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        args.body = [&window, &threadId, made, wait = std::move(wait)] {
            window = createRealTime();
            threadId = GetCurrentThreadId();
            SetEvent(made);
            wait();
            pumpUntilQuit();
        };
        HANDLE thread = startThread(args);
        WaitForSingleObject(made, INFINITE);
        CloseHandle(made);
        return thread;
    }
};

TEST_P(RealTimeSendTest, ASendOrPostWakesTheWaitsOfItsThreadAlone) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ThreadArgs busyArgs, receiverArgs, bystanderArgs;
    HWND busy = nullptr, receiver = nullptr;
    DWORD busyId = 0, receiverId = 0;
    HANDLE busyThread = startWindowThread(busyArgs, busy, busyId, [] {});
    const auto releaseParam = reinterpret_cast<WPARAM>(release);
    const eReceiverWait kind = GetParam();
    HANDLE receiverThread = startWindowThread(receiverArgs, receiver, receiverId, [&busy, releaseParam, kind] {
        DWORD_PTR ignored = 0;
        switch (kind) {
        case eReceiverWait::MessageLoop: break;
        case eReceiverWait::SendToBusyThread: SendMessageW(busy, WM_USER + 3, releaseParam, 0); break;
        case eReceiverWait::SendTimeoutToBusyThread:
            SendMessageTimeoutW(busy, WM_USER + 3, releaseParam, 0, SMTO_NORMAL, 60000, &ignored);
            break;
        }
    });
    if (kind != eReceiverWait::MessageLoop) WaitForSingleObject(busyEntered, INFINITE);

    // A thread that waits for something nobody here changes, counting how often it looks.
    int looks = 0;
    bool over = false;
    bystanderArgs.body = [&] {
        auto lock = platform::Dispatcher::lock();
        platform::Dispatcher::waitUntil(lock,
                                        [&] {
                                            ++looks;
                                            return over;
                                        },
                                        platform::kForever);
    };
    HANDLE bystander = startThread(bystanderArgs);
    for (;;) {
        auto lock = platform::Dispatcher::lock();
        if (looks > 0) break;
        lock.unlock();
        std::this_thread::yield();
    }

    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeoutW(receiver, WM_USER + 1, i, 0, SMTO_NORMAL, 30000, &result)) << "send " << i;
        EXPECT_EQ(result, DWORD_PTR(i + 1));
        EXPECT_TRUE(PostMessageW(receiver, WM_USER + 2, 0, 0));
    }
    {
        auto lock = platform::Dispatcher::lock();
        // It looked only as it began to wait (on entry and once more as it blocked), never for a
        // send, an answer or a post.
        EXPECT_LE(looks, 2);
        over = true;
        platform::Dispatcher::notifyAll();
    }
    join(bystander);

    SetEvent(release);
    EXPECT_TRUE(PostThreadMessageW(receiverId, WM_QUIT, 0, 0));
    join(receiverThread);
    EXPECT_TRUE(PostThreadMessageW(busyId, WM_QUIT, 0, 0));
    join(busyThread);
    EXPECT_EQ(postsSeen, kRounds);
    CloseHandle(release);
}

INSTANTIATE_TEST_SUITE_P(Waits, RealTimeSendTest,
                         ::testing::Values(eReceiverWait::MessageLoop, eReceiverWait::SendToBusyThread,
                                           eReceiverWait::SendTimeoutToBusyThread),
                         [](const ::testing::TestParamInfo<eReceiverWait>& info) -> std::string {
                             return nameOf(info.param);
                         });
