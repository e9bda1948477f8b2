// Windows of several real processes as one desktop: this test process and peer processes
// (Peer.cpp) join a broker of their own under a fresh platform root.
#include <windows.h>
#include "platform/PlatformRoot.h"
#include <shellapi.h>

#include "desktop/DesktopRecords.h"
#include "desktop/DesktopTable.h"
#include "platform/HostSocket.h"
#include "platform/PrivateFolder.h"
#include "platform/testing/tray.h"
#include "TiedSpawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class Peer {
public:
    explicit Peer(const std::string& title) : mTitle(title.begin(), title.end()) {
        // Tied to the test's main thread, which starts it: it ends with the test program.
        platform::testing::tChildStart start;
        start.arguments = {DESKTOP_PEER, title};
        if (platform::testing::spawnTied(start, &mPid) != 0) mPid = -1;
    }
    ~Peer() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGKILL);
        wait();
    }
    // Its main window, once every process can find it. A sanitised peer, and the broker it may
    // start, take seconds to come up on a loaded machine.
    HWND window() {
        HWND found = nullptr;
        waitFor([&] { return (found = FindWindowW(u"Peer", mTitle.c_str())) != nullptr; }, 30000);
        return found;
    }
    pid_t pid() const { return mPid; }
    void kill() { ::kill(mPid, SIGKILL); }
    int wait() {
        int status = 0;
        if (mPid > 0) ::waitpid(mPid, &status, 0);
        mPid = -1;
        return status;
    }

private:
    std::u16string mTitle;
    pid_t mPid = -1;
};

// A plain window of this process, of a class of its own.
HWND popupOfThisProcess(const char16_t* className, const char16_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// The icons of the desktop whose owner is hwnd.
std::vector<platform::testing::tTrayIcon> iconsOf(HWND hwnd) {
    std::vector<platform::testing::tTrayIcon> mine;
    for (auto& icon : platform::testing::trayIcons())
        if (icon.window == hwnd) mine.push_back(icon);
    return mine;
}

NOTIFYICONDATAW iconData(HWND hwnd, UINT id, const char16_t* tip) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = hwnd;
    d.uID = id;
    d.uFlags = NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = WM_USER + 30;
    std::char_traits<char16_t>::copy(d.szTip, tip, std::char_traits<char16_t>::length(tip));
    return d;
}

// The broker names itself in its lock.
pid_t brokerPid() {
    std::ifstream lock(platform::wire::desktopLockPath());
    int pid = 0;
    lock >> pid;
    return pid;
}

// The socket on which the process that owns hwnd takes sends directly.
std::string sendSocketOf(HWND hwnd) {
    const auto value = reinterpret_cast<std::uint64_t>(hwnd);
    const std::uint64_t base = value - (value - platform::desktop::kFirstHandleBase) % platform::desktop::kHandleRange;
    return platform::wire::desktopPeerSocketPath(base);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Writes bytes in one go on a new connection to path and reads until the other end closes it:
// false when it stays open for five seconds.
bool closedAfter(const std::vector<std::uint8_t>& bytes,
                 const std::string& path = platform::wire::desktopSocketPath()) {
    const int fd = platform::wire::connectTo(path);
    if (fd < 0) return false;
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::uint8_t buffer[256];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    ::close(fd);
    return n == 0;
}

// A window of this process that counts the "TaskbarCreated" messages it is sent.
UINT taskbarCreated = 0;
int heardHere = 0;
LRESULT CALLBACK countingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated && taskbarCreated) {
        ++heardHere;
        return 7;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL CALLBACK collect(HWND hwnd, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

// A peer's environment: a platform root of its own and a desktop whose broker is the program
// given, the rest as this process has it.
std::vector<std::string> desktopPeerEnvironment(const std::string& root, const std::string& brokerProgram) {
    std::vector<std::string> variables{"ZT_PLATFORM_ROOT=" + root, "ZT_DESKTOP=1",
                                       "ZT_DESKTOP_PROGRAM=" + brokerProgram};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZT_PLATFORM_ROOT=", 17) != 0 && std::strncmp(*e, "ZT_DESKTOP", 10) != 0)
            variables.push_back(*e);
    return variables;
}

}  // namespace

class DesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-desk.XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        platform::setRootVariable(root.c_str());
        ::setenv("ZT_DESKTOP", "1", 1);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;  // a broker still ending may remove its socket meanwhile
        std::filesystem::remove_all(root, ignored);
    }
    static std::string root;
};

std::string DesktopTest::root;

TEST_F(DesktopTest, WindowsOfTwoProcessesFindAndMessageEachOther) {
    Peer peer("peer one");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(theirs, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
    HWND mailbox = FindWindowW(nullptr, u"peer mailbox");
    ASSERT_NE(mailbox, nullptr);

    HWND mine = popupOfThisProcess(u"Mine", u"mine");
    ASSERT_NE(mine, nullptr);
    // Handles come from ranges of their own.
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(mine) >> 20, reinterpret_cast<std::uintptr_t>(theirs) >> 20);

    std::vector<HWND> all;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
    EXPECT_NE(std::find(all.begin(), all.end(), theirs), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), mine), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), mailbox), all.end());  // message-only: not enumerated
    WCHAR title[32];
    EXPECT_EQ(GetWindowTextW(theirs, title, 32), 8);
    EXPECT_EQ(std::u16string(title), u"peer one");
    EXPECT_TRUE(IsWindowVisible(theirs));

    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 21, 0), 42);
    BYTE bytes[] = {1, 2, 3, 250};
    COPYDATASTRUCT data{1000, sizeof bytes, bytes};
    EXPECT_EQ(SendMessageW(mailbox, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1256);
    DWORD_PTR result = 5;
    EXPECT_TRUE(SendMessageTimeoutW(theirs, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result));
    EXPECT_EQ(result, 0u);

    const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_EQ(static_cast<UINT>(SendMessageW(theirs, WM_USER + 2, 0, 0)), taskbarCreated);
    EXPECT_TRUE(PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0));
    EXPECT_TRUE(waitFor([&] { return SendMessageW(theirs, WM_USER + 5, 0, 0) == 1; }));

    ShowWindow(theirs, SW_MINIMIZE);
    EXPECT_TRUE(waitFor([&] { return IsIconic(theirs) != FALSE; }));
    ShowWindow(theirs, SW_RESTORE);
    EXPECT_TRUE(waitFor([&] { return IsIconic(theirs) == FALSE; }));
    EXPECT_TRUE(SetForegroundWindow(theirs));

    EXPECT_TRUE(PostMessageW(theirs, WM_CLOSE, 0, 0));
    EXPECT_TRUE(waitFor([&] { return !IsWindow(theirs); }));
    EXPECT_EQ(peer.wait(), 0);
    DestroyWindow(mine);
}

TEST_F(DesktopTest, AWindowOfAnotherProcessAnswersItsClassName) {
    Peer peer("peer classy");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    const struct {
        int room;
        int length;
        std::u16string name;
    } cases[] = {{32, 4, u"Peer"}, {3, 2, u"Pe"}, {1, 0, u""}};
    for (const auto& c : cases) {
        WCHAR name[32] = {u'x', 0};
        EXPECT_EQ(GetClassNameW(theirs, name, c.room), c.length) << c.room;
        EXPECT_EQ(std::u16string(name), c.name) << c.room;
    }
    peer.kill();
    peer.wait();
    ASSERT_TRUE(waitFor([&] { return !IsWindow(theirs); }));
    WCHAR name[32] = {};
    SetLastError(0);
    EXPECT_EQ(GetClassNameW(theirs, name, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A broadcast send reaches the top-level windows of every process on the desktop, this one's
// too; a receiver that does not answer in time, or that is gone, is passed over.
TEST_F(DesktopTest, ABroadcastSendReachesEveryProcessAndPassesOverOnesThatDoNotAnswer) {
    Peer awake("peer awake");
    Peer busy("peer busy");
    HWND theirs = awake.window();
    HWND busyOne = busy.window();
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(busyOne, nullptr);
    taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    WNDCLASSW wc{};
    wc.lpfnWndProc = countingProc;
    wc.lpszClassName = u"Counting";
    RegisterClassW(&wc);
    HWND mine = CreateWindowExW(0, u"Counting", u"counting", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    heardHere = 0;

    ASSERT_TRUE(PostMessageW(busyOne, WM_USER + 3, 3000, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it is asleep in that message now
    DWORD_PTR result = 99;
    EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, taskbarCreated, 0, 0, SMTO_ABORTIFHUNG, 500, &result));
    EXPECT_EQ(result, 0u);  // no one result for many windows
    EXPECT_EQ(heardHere, 1);
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 5, 0, 0), 1);

    busy.kill();
    busy.wait();
    EXPECT_EQ(SendMessageW(HWND_BROADCAST, taskbarCreated, 0, 0), 0);
    EXPECT_EQ(heardHere, 2);
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 5, 0, 0), 2);
    DestroyWindow(mine);
}

TEST_F(DesktopTest, AHungReceiverTimesOutAndADeadOneLeavesNoWindow) {
    Peer peer("peer hung");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    const auto hungSince = Clock::now();
    ASSERT_TRUE(PostMessageW(theirs, WM_USER + 3, 9000, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a send now would run first

    auto start = Clock::now();
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeoutW(theirs, WM_USER + 1, 1, 0, SMTO_NORMAL, 200, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LT(msSince(start), 2000);

    // Not looking at its queue for five seconds makes it hung: SMTO_ABORTIFHUNG does not wait.
    std::this_thread::sleep_until(hungSince + std::chrono::milliseconds(6000));
    start = Clock::now();
    EXPECT_FALSE(SendMessageTimeoutW(theirs, WM_USER + 1, 1, 0, SMTO_ABORTIFHUNG, 5000, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LT(msSince(start), 1000);

    peer.kill();
    peer.wait();
    EXPECT_TRUE(waitFor([&] { return !IsWindow(theirs); }));
    EXPECT_EQ(FindWindowW(u"Peer", u"peer hung"), nullptr);
    // Nor the socket on which it took sends.
    EXPECT_FALSE(std::filesystem::exists(
        platform::wire::desktopPeerSocketPath(reinterpret_cast<std::uint64_t>(theirs) & ~std::uint64_t(0xFFFFF))));
    SetLastError(0);
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(DesktopTest, ASendToAProcessThatDiesMeanwhileFails) {
    Peer peer("peer dying");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    const auto start = Clock::now();
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeoutW(theirs, WM_USER + 4, 0, 0, SMTO_NORMAL, 20000, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_LT(msSince(start), 5000);
}

TEST_F(DesktopTest, HostileRecordsCloseOnlyTheirConnection) {
    Peer peer("peer steady");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(closedAfter({'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 0, 0, 0, 0}));
    const platform::desktop::DesktopHello hello{4242};
    platform::desktop::WindowAdd steal;
    steal.hwnd = reinterpret_cast<std::uint64_t>(theirs);
    steal.processId = 4242;
    auto bytes = platform::wire::encode(hello);
    const auto more = platform::wire::encode(steal);
    bytes.insert(bytes.end(), more.begin(), more.end());
    EXPECT_TRUE(closedAfter(bytes));
    // The socket on which the peer takes sends directly takes nothing else.
    const std::string direct =
        platform::wire::desktopPeerSocketPath(reinterpret_cast<std::uint64_t>(theirs) & ~std::uint64_t(0xFFFFF));
    EXPECT_TRUE(closedAfter({'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 0, 0, 0, 0}, direct));
    EXPECT_TRUE(closedAfter(platform::wire::encode(hello), direct));

    // The desktop goes on: the peer's window is still its own and answers.
    DWORD pid = 0;
    GetWindowThreadProcessId(theirs, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 4, 0), 8);
}

TEST_F(DesktopTest, ARecordThatBreaksTheProtocolBehindAGoodOneClosesTheDirectConnection) {
    Peer peer("peer strict");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    platform::desktop::Send ask;
    ask.id = 1;
    ask.hwnd = reinterpret_cast<std::uint64_t>(theirs);
    ask.message = WM_USER + 1;
    ask.wParam = 21;
    auto bytes = platform::wire::encode(ask);
    const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 0, 0, 0, 0};
    bytes.insert(bytes.end(), std::begin(junk), std::end(junk));
    EXPECT_TRUE(closedAfter(bytes, sendSocketOf(theirs))) << "the connection stayed open";
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 4, 0), 8);
}

TEST_F(DesktopTest, TheNotificationAreaIsTheDesktopsAndNoIconOutlivesItsOwner) {
    Peer peer("peer tray");
    Peer doomed("peer doomed");
    ASSERT_NE(peer.window(), nullptr);
    ASSERT_NE(doomed.window(), nullptr);
    ASSERT_EQ(SendMessageW(peer.window(), WM_USER + 10, 0, 0), TRUE);
    ASSERT_EQ(SendMessageW(doomed.window(), WM_USER + 10, 0, 0), TRUE);
    HWND peerTray = FindWindowW(u"Peer", u"peer tray tray");
    HWND doomedTray = FindWindowW(u"Peer", u"peer doomed tray");
    ASSERT_NE(peerTray, nullptr);
    ASSERT_NE(doomedTray, nullptr);

    HWND mine = popupOfThisProcess(u"TrayOwner", u"tray owner");
    ASSERT_NE(mine, nullptr);

    // The shell's answers hold for the icons of every process alike.
    auto own = iconData(mine, 3, u"mine");
    auto theirs = iconData(peerTray, 1, u"changed by another");
    theirs.uFlags = NIF_TIP;  // the peer's callback stays
    auto absent = iconData(peerTray, 9, u"none");
    auto noOwner = iconData(reinterpret_cast<HWND>(0x7777), 1, u"nobody");
    struct {
        const char* what;
        DWORD message;
        NOTIFYICONDATAW* data;
        BOOL result;
    } steps[] = {
        {"add an icon of this process", NIM_ADD, &own, TRUE},
        {"add it again", NIM_ADD, &own, FALSE},
        {"add the peer's again", NIM_ADD, &theirs, FALSE},
        {"change the peer's tip", NIM_MODIFY, &theirs, TRUE},
        {"set the peer's version", NIM_SETVERSION, &theirs, TRUE},
        {"change a missing icon", NIM_MODIFY, &absent, FALSE},
        {"delete a missing icon", NIM_DELETE, &absent, FALSE},
        {"version of a missing icon", NIM_SETVERSION, &absent, FALSE},
        {"add for no window", NIM_ADD, &noOwner, FALSE},
    };
    for (auto& step : steps) EXPECT_EQ(Shell_NotifyIconW(step.message, step.data), step.result) << step.what;

    auto listed = iconsOf(peerTray);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].tip, u"changed by another");
    EXPECT_EQ(listed[0].callbackMessage, static_cast<UINT>(WM_USER + 20));
    EXPECT_EQ(iconsOf(doomedTray).size(), 1u);
    ASSERT_EQ(iconsOf(mine).size(), 1u);
    EXPECT_EQ(iconsOf(mine)[0].tip, u"mine");

    // A click reaches the owner's process as its callback message.
    EXPECT_TRUE(platform::testing::clickTrayIcon(peerTray, 1, {WM_RBUTTONDOWN, WM_RBUTTONUP}));
    EXPECT_TRUE(waitFor([&] { return SendMessageW(peer.window(), WM_USER + 11, 0, 0) == WM_RBUTTONUP; }));

    // Its window destroyed or its process dead, an icon goes; the others stay.
    SendMessageW(peer.window(), WM_USER + 12, 0, 0);
    EXPECT_TRUE(waitFor([&] { return iconsOf(peerTray).empty(); }));
    doomed.kill();
    doomed.wait();
    EXPECT_TRUE(waitFor([&] { return iconsOf(doomedTray).empty(); }));
    DestroyWindow(mine);
    EXPECT_TRUE(platform::testing::trayIcons().empty());
}

TEST_F(DesktopTest, ARestartedBrokerTellsEveryWindowAndTheIconsComeBack) {
    Peer peer("peer restart");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(SendMessageW(theirs, WM_USER + 10, 0, 0), TRUE);
    HWND tray = FindWindowW(u"Peer", u"peer restart tray");
    ASSERT_EQ(iconsOf(tray).size(), 1u);
    const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    const UINT probe = RegisterWindowMessageW(u"ZtRestartProbe");
    const LRESULT heardBefore = SendMessageW(theirs, WM_USER + 5, 0, 0);

    const pid_t old = brokerPid();
    ASSERT_GT(old, 0);
    ASSERT_EQ(::kill(old, SIGKILL), 0);
    // The processes join a broker of their own making with their windows and handles, and the
    // peer adds its icon again on hearing that the shell started.
    std::vector<platform::testing::tTrayIcon> back;
    ASSERT_TRUE(waitFor([&] {
        back = iconsOf(tray);
        return brokerPid() != old && back.size() == 1;
    }, 30000));
    EXPECT_EQ(back[0].tip, u"peer restart tip");
    EXPECT_EQ(FindWindowW(u"Peer", u"peer restart"), theirs);
    // Each window has the broadcast posted on its own, and a send runs before what is posted: the
    // icon may be back before the main window took its copy.
    EXPECT_TRUE(waitFor([&] { return SendMessageW(theirs, WM_USER + 5, 0, 0) == heardBefore + 1; }));

    // Registered numbers agree across the restart: with the peer, with a process that starts only
    // now, and a new name takes none of the old ones.
    EXPECT_EQ(static_cast<UINT>(SendMessageW(theirs, WM_USER + 2, 0, 0)), taskbarCreated);
    Peer late("peer late");
    ASSERT_NE(late.window(), nullptr);
    EXPECT_EQ(static_cast<UINT>(SendMessageW(late.window(), WM_USER + 2, 0, 0)), taskbarCreated);
    EXPECT_EQ(RegisterWindowMessageW(u"ZtRestartProbe"), probe);
    const UINT fresh = RegisterWindowMessageW(u"ZtAfterRestart");
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, probe);
    EXPECT_NE(fresh, taskbarCreated);
}

TEST_F(DesktopTest, ASenderServesTheSendsItsReceiverMakesBackWhileItWaits) {
    Peer peer("peer nested");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == WM_USER + 1 ? static_cast<LRESULT>(wParam * 3) : DefWindowProcW(hwnd, message, wParam, lParam);
    };
    wc.lpszClassName = u"Tripler";
    RegisterClassW(&wc);
    HWND mine = CreateWindowExW(0, u"Tripler", u"tripler", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);

    EXPECT_EQ(SendMessageW(theirs, WM_USER + 6, reinterpret_cast<WPARAM>(mine), 7), 22);

    // SMTO_BLOCK serves nothing while it waits: the peer's send back waits for this thread, so
    // the send times out; the peer's send runs once this thread looks at its queue, and the late
    // answer of the first send is not taken for the next one's.
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeoutW(theirs, WM_USER + 6, reinterpret_cast<WPARAM>(mine), 5, SMTO_BLOCK, 300, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    MSG msg;
    EXPECT_TRUE(waitFor([&] {
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        return InSendMessage() == FALSE && SendMessageW(theirs, WM_USER + 1, 4, 0) == 8;
    }));
    EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 5, 0), 10);
    DestroyWindow(mine);
}

// A process killed together with the broker leaves its socket behind; the next broker removes it,
// and only it: the socket of a process still running stays.
TEST_F(DesktopTest, AProcessKilledWithTheBrokerLeavesNoSocketBehind) {
    HWND ours = popupOfThisProcess(u"StaleSocketProbe", u"stale socket probe");
    ASSERT_NE(ours, nullptr);
    Peer peer("peer stale");
    HWND theirs = peer.window();
    ASSERT_NE(theirs, nullptr);
    ASSERT_TRUE(exists(sendSocketOf(theirs)));

    // The broker stopped first cannot see the peer go; then both are gone.
    const pid_t broker = brokerPid();
    ASSERT_GT(broker, 0);
    ASSERT_EQ(::kill(broker, SIGSTOP), 0);
    peer.kill();
    peer.wait();
    ASSERT_EQ(::kill(broker, SIGKILL), 0);

    // This process joins a broker of its making, which sweeps the folder before it names itself
    // in the lock.
    EXPECT_TRUE(waitFor([&] { return brokerPid() != broker && brokerPid() != 0; }, 30000));
    EXPECT_FALSE(exists(sendSocketOf(theirs)));
    EXPECT_TRUE(exists(sendSocketOf(ours)));
    DestroyWindow(ours);
}

// A broker that ends before it listens (as on a root it cannot write to), or that cannot be
// started, is given up on at once: the process joining says why, then that it cannot join, and
// tries the socket no more.
struct tFailingBroker {
    const char* program;
    const char* why;
};

class DesktopBrokerFailsTest : public ::testing::TestWithParam<tFailingBroker> {};

INSTANTIATE_TEST_SUITE_P(Brokers, DesktopBrokerFailsTest,
                         ::testing::Values(tFailingBroker{"false", "desktop: false ended with status 1 before it listened"},
                                           tFailingBroker{"/nonexistent/zt-desktop",
                                                          "desktop: cannot start /nonexistent/zt-desktop: No such file or directory"}));

TEST_P(DesktopBrokerFailsTest, TheJoinGivesUpAsTheBrokerEnds) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-desk.XXXXXX").string();
    const std::string ownRoot = ::mkdtemp(pattern.data());
    std::vector<std::string> variables = desktopPeerEnvironment(ownRoot, GetParam().program);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    const char* argv[] = {DESKTOP_PEER, "peer alone", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, DESKTOP_PEER, &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    auto line = [fd = errors[0]] {
        std::string text;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 20000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n') text.push_back(c);
        return text;
    };

    EXPECT_EQ(line(), GetParam().why);
    // A broker that came now would be joined by a process still waiting for one.
    std::string error;
    ASSERT_TRUE(platform::makePrivateFolder(ownRoot + "/run", error)) << error;
    const int listener = platform::wire::listenOn(ownRoot + "/run/desktop.sock");
    ASSERT_GE(listener, 0);
    EXPECT_EQ(line(), "desktop: cannot join the desktop at " + ownRoot + "/run/desktop.sock");
    pollfd connection{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&connection, 1, 0), 0) << "it tried the socket after its broker had ended";

    ::close(listener);
    ::close(errors[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(ownRoot, ignored);
}

// The broker outlives the process that started it, and must stop as any program does: started by
// a process that blocks its stop signals and ignores another (as the panel does), it starts with
// none blocked and none ignored.
TEST(DesktopBrokerStartTest, TheBrokerStartsWithNoSignalBlockedOrIgnored) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-desk.XXXXXX").string();
    const std::string ownRoot = ::mkdtemp(pattern.data());
    const std::string report = ownRoot + "/signals.txt";
    std::vector<std::string> variables = desktopPeerEnvironment(ownRoot, SIGNAL_REPORT);
    variables.push_back("ZT_SIGNAL_REPORT=" + report);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The peer starts as the panel runs: SIGINT, SIGTERM and SIGHUP blocked, SIGUSR1 ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    posix_spawnattr_setsigmask(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    struct sigaction ignore {}, usr1 {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &usr1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {DESKTOP_PEER, "peer alone", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, DESKTOP_PEER, &actions, &attributes, const_cast<char**>(argv), envp.data());
    sigaction(SIGUSR1, &usr1, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    std::string text;
    EXPECT_TRUE(waitFor(
        [&] {
            std::ifstream in(report);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            return std::count(text.begin(), text.end(), '\n') >= 2;
        },
        20000));
    EXPECT_EQ(text, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(ownRoot, ignored);
}
