#pragma once
// Process-wide state of the window manager stand-in: classes, windows, the per-thread message
// queues, menus, timers, input state and the monitor layout.
//
// Windows belong to the thread that made them and are changed only there; the window table is
// guarded by `mutex` so that other threads can post to a window. The queues of a thread are
// guarded by the core dispatcher lock, so that GetMessageW can wait on them with the one clock.
// No lock is held while a window procedure runs.
#include <windows.h>
#include <dbt.h>

#include "gdi32/Region.h"
#include "user32/ThreadEnd.h"
#include "gdi32/Surface.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Guid.h"
#include "desktop/DesktopRecords.h"
#include "platform/testing/user.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::user32 {

struct ThreadQueue;

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windowExtra = 0;
    bool system = false;  // a class of the system, found whatever the instance
    int windows = 0;      // windows alive of this class
};

enum class ShowState { Normal, Minimized, Maximized };

struct Window {
    HWND handle = nullptr;
    ThreadQueue* queue = nullptr;
    DWORD processId = 0;  // this process, unless a test made the window stand for another
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // WS_CHILD windows only
    HWND owner = nullptr;   // top-level windows only
    // A task-modal message box without an owner: the windows it disabled, which it stays above
    // as an owned window stays above its owner.
    std::vector<HWND> keptAbove;
    bool messageOnly = false;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::vector<LONG_PTR> extra;  // the class's window bytes, in pointer-sized slots
    HMENU menu = nullptr;         // menu bar of a top-level window
    HMENU systemMenu = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;

    RECT rect{};        // window rectangle, screen coordinates
    RECT client{};      // client rectangle, screen coordinates
    ShowState state = ShowState::Normal;
    RECT normalRect{};  // the restored rectangle, screen coordinates
    POINT minPosition{-1, -1};
    bool minPositionSet = false;
    POINT maxPosition{-1, -1};
    bool visible = false;
    bool enabled = true;
    bool restoreToMaximized = false;

    std::vector<HWND> children;  // z-order, top first

    gdi32::Region update;  // client coordinates
    bool erase = false;
    // The client area's pixels, resized with it; shared with the device contexts drawing there.
    std::shared_ptr<gdi32::Surface> surface = std::make_shared<gdi32::Surface>();

    bool created = false;     // WM_NCCREATE answered
    bool destroying = false;  // DestroyWindow runs
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;  // ms
    Ticks due = 0;
    TIMERPROC proc = nullptr;
};

// A message sent from one thread to another. Shared by sender and receiver, so that a sender
// that stopped waiting (time-out, reset) leaves a record the receiver can still answer into.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    bool failed = false;  // never delivered: the window or its thread is gone
    // The thread of this process that waits for the answer; none when the sender is elsewhere.
    std::thread::id sender;
    // Called once the message is answered, or has failed (its thread ended before it ran), so
    // that a sender in another process hears of it either way.
    std::function<void(const SentMessage&)> onAnswered;
};

// A thread that has not looked at its queue for this long counts as hung (SMTO_ABORTIFHUNG).
constexpr Ticks kHungAfter = 5 * kTicksPerSecond;

// One thread's queue and input state. The message lists are guarded by the dispatcher lock.
struct ThreadQueue {
    std::thread::id thread;
    DWORD threadId = 0;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool ended = false;  // the thread is gone; its windows with it
    bool quit = false;
    int quitCode = 0;
    // How many times something was put in the queue or made ready for it (a post, input, a
    // send, a task, a quit, a paint, a timer): a wait that began after a look that found nothing
    // for it ends when this moves.
    std::uint64_t arrivals = 0;
    // Work the system does on the thread's behalf (a show or activation asked by another
    // process), run where sent messages run.
    std::deque<std::function<void()>> tasks;
    // When the thread last looked for messages, and whether it waits for them now.
    std::atomic<Ticks> lastLook{Clock::now()};
    std::atomic<bool> waiting{false};
    // While the thread waits for another process's answer on a socket: an eventfd that a send to
    // this thread signals, so that the wait serves it.
    int sendWaker = -1;

    // Owned by the thread itself.
    // The messages being handled, innermost last; null for one sent by this thread itself.
    std::vector<std::shared_ptr<SentMessage>> handling;
    std::vector<Timer> timers;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    std::array<BYTE, 256> keys{};  // the synchronous key state: 0x80 down, 0x01 toggled
    UINT lastKeyDown = 0;          // Alt or F10 released with nothing pressed since selects the menu bar
    DWORD messageTime = 0;
    POINT messagePos{};
    WCHAR pendingDead = 0;
    // Double-click detection.
    UINT lastButton = 0;
    HWND lastClickWindow = nullptr;
    DWORD lastClickTime = 0;
    POINT lastClickPos{};
    bool lastWasDoubleClick = false;
    // TrackMouseEvent(TME_LEAVE).
    HWND leaveTracked = nullptr;
};

struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU subMenu = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

struct DeviceRegistration {
    HWND window;
    bool allClasses;
    Guid classGuid;
};

struct UserState {
    std::recursive_mutex mutex;

    std::vector<std::unique_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;

    std::map<HWND, std::unique_ptr<Window>> windows;
    std::uintptr_t nextWindow = 0x10010;
    std::vector<HWND> topLevel;     // z-order, top first; message-only windows are not listed
    std::vector<HWND> messageOnly;  // in creation order
    HWND foreground = nullptr;
    // The window the display's focus made the foreground (the presenter followed it there); and
    // how many times the program itself made a window the foreground, which puts out of date a
    // follow of the display's focus that the presenter decided before.
    HWND foregroundFromDisplay = nullptr;
    unsigned foregroundsAsked = 0;

    std::map<std::thread::id, std::unique_ptr<ThreadQueue>> queues;
    // Queues of threads that ended: kept until the next reset, as other threads may still hold
    // a pointer taken before the end.
    std::vector<std::unique_ptr<ThreadQueue>> endedQueues;
    UINT_PTR nextTimerId = 0x100;

    std::map<HMENU, std::unique_ptr<Menu>> menus;
    std::uintptr_t nextMenu = 0x20010;

    std::map<HDEVNOTIFY, DeviceRegistration> deviceRegistrations;
    std::uintptr_t nextNotify = 0x30010;

    std::array<BYTE, 256> asyncKeys{};
    POINT cursorPos{};
    // The display's pointer left a window of the program and has not moved over one since (it is
    // over another program's window or the root): cursorPos is where it left, and no window of
    // the program counts as under it.
    bool pointerAway = false;
    HCURSOR cursor = nullptr;
    testing::eKeyboardLayout layout = testing::eKeyboardLayout::US;

    std::vector<testing::tMonitor> monitors;
    bool workAreaFails = false;

    std::map<testing::eUserCall, int> failAt;  // countdown to the failing call

    bool tracing = false;
    std::map<HWND, std::vector<testing::tTraceEntry>> traces;

    std::deque<testing::tMenuAnswer> menuAnswers;
    // The owner of the menu loop that runs on the display: keys go to its thread's queue, where
    // the loop reads them.
    HWND menuLoopOwner = nullptr;
    std::vector<testing::tPopupMenuCall> popupCalls;

    Ticks loopLimit = 0;  // stepped mode: GetMessageW must not move the clock past this
};

UserState& state();
// Empties everything and sets the defaults (one 1920 by 1080 monitor, US layout).
void resetState();

// The calling thread's queue, made on first use.
ThreadQueue& currentQueue();

// The window of a handle, or null (and ERROR_INVALID_WINDOW_HANDLE) when there is none.
Window* findWindow(HWND hwnd);
Window* windowOrError(HWND hwnd);
// The class named by a string or an atom: the instance's own first, then the system's.
WindowClass* findClass(LPCWSTR name, HINSTANCE instance, bool includeSystem);

// True when the named call is to fail this time (a test asked for it).
bool failNow(testing::eUserCall call);

// Calls a window's procedure, recording the message when tracing is on.
LRESULT callProc(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessageTimeoutW's core: false (with the last error set) when the window is gone, its
// thread ended, or the time-out passed. While it waits for another thread, the messages other
// threads send to this one run, unless flags hold SMTO_BLOCK.
bool sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, Ticks timeout, LRESULT& result);
// Runs the messages other threads sent to this one.
void runSentMessages(ThreadQueue& q);
// Waits, with the dispatcher lock held, until m is answered or the time-out passes (at deadline,
// from deadlineAfter(timeout) read before the lock was taken); meanwhile the messages other
// threads send to this one run, unless serve is false. True when answered.
Ticks deadlineAfter(Ticks timeout);
bool awaitAnswer(Dispatcher::Lock& lock, ThreadQueue& self, const SentMessage& m, bool serve, Ticks timeout,
                 Ticks deadline);
// Queues a message another process sent for the window's thread, with its WM_COPYDATA bytes; the
// record is answered there. Null (and error set) when the window is not here, its thread ended or
// SMTO_ABORTIFHUNG finds it hung.
std::shared_ptr<SentMessage> queueFromOtherProcess(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                   const std::vector<BYTE>& bytes, ULONG_PTR tag, UINT flags,
                                                   std::function<void(const SentMessage&)> onAnswered,
                                                   DWORD& error);
// Queues m for the thread of target and wakes that thread alone (dispatcher lock held).
void queueSent(ThreadQueue& target, std::shared_ptr<SentMessage> m);
// Every message waiting in q fails (dispatcher lock held); the senders of those returned wait in
// another process and are told by tellFailed, called once the lock is released.
std::vector<std::shared_ptr<SentMessage>> failWaiting(ThreadQueue& q);
void tellFailed(const std::vector<std::shared_ptr<SentMessage>>& failed);
// Runs f on the thread of the window's queue, where it looks for messages next.
void runOnWindowThread(HWND hwnd, std::function<void()> f);

// Queues (dispatcher lock taken inside).
void postTo(ThreadQueue& q, const MSG& msg, bool front = false);
void postInput(ThreadQueue& q, const MSG& msg);
void dropMessagesOf(ThreadQueue& q, HWND hwnd);
void dropTimersOf(ThreadQueue& q, HWND hwnd);
// Ends a wait of the queue's thread so that it looks again (paint, timers).
void wakeQueue(ThreadQueue& q);

DWORD tickCount();

// Geometry helpers.
RECT frameOf(DWORD style, DWORD exStyle, bool menu);
POINT clientOrigin(const Window* w);  // screen position of the client's top-left
RECT primaryWorkArea();
RECT primaryScreen();
RECT workAreaFor(const RECT& windowRect);
bool isVisible(const Window* w);  // it and all its parents visible
HWND topLevelOf(HWND hwnd);
HWND windowFromPoint(POINT screen);
void moveWindowTree(Window* w, int dx, int dy);
std::vector<HWND>& siblingsOf(Window* w);

bool isDesktop(HWND hwnd);
// A window of another process on the desktop (this process joined one); false when none.
bool remoteWindow(HWND hwnd, platform::desktop::WindowEntry& entry);
MINMAXINFO defaultMinMaxInfo(const Window* w);
POINT clientPositionInParent(const Window* w);  // for WM_MOVE
// Sends WM_NCCALCSIZE for the window rectangle and keeps the client rectangle it answers.
void recomputeClient(Window* w, bool creation);

// Activation and focus.
void activate(HWND hwnd, WORD how);
void activateNextAfter(HWND leaving);
// The display's focus came to the window (gained) or went from it to another program's: its
// thread follows, activating it or letting the activation go, unless the program made a window
// the foreground itself after this was decided. Any thread.
void followDisplayFocus(HWND hwnd, bool gained);
// The window that takes the activation asked for this one: itself, or for a disabled window the
// enabled one that keeps itself above it (one it owns, a task-modal box); null when there is none.
HWND activationTarget(Window* w);
enum class eForegroundAsker;  // Presenter.h
// SetForegroundWindow, asked by the program itself or by another program on the user's behalf.
BOOL bringToForeground(HWND hwnd, eForegroundAsker asker);

// A window changed its look, place, state or title: the presenter and the other processes of
// the desktop hear of it. windowGone: it is being destroyed (parent: its parent, if a child).
void windowChanged(HWND hwnd);
void windowGone(HWND hwnd, HWND parent);

// Painting.
void invalidateAll(Window* w, bool erase);
// Sizes the surface to the client area and drops the update region outside it.
void fitSurface(Window* w);
bool takePaintWindow(ThreadQueue& q, HWND filter, HWND& out);

// Keyboard layouts.
WCHAR layoutChar(UINT vk, bool shift, bool caps, bool& dead);
UINT layoutScanOfVk(UINT vk);
UINT layoutVkOfScan(UINT scan, bool extended);
WCHAR composeDead(WCHAR dead, WCHAR ch);

// Menus.
Menu* findMenu(HMENU menu);
void destroyMenuTree(HMENU menu);

}  // namespace platform::user32
