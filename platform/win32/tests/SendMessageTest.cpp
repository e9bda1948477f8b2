// Sent messages across threads, windows that end with their thread, enabling and disabling,
// and the process and thread a window belongs to.
#include "UserFixture.h"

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
