#pragma once
// The desktop broker's records, on the same wire as zt-kernel's (platform/HostWire.h) but on a
// socket of their own: a connection starts with DesktopHello (or DesktopRejoin) and is one
// process on the desktop. Processes also send each other Send and SendResult directly.
#include "platform/HostWire.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform::desktop {

enum class eDesktopType : std::uint16_t {
    DesktopHello = 12,
    DesktopWelcome = 13,
    WindowAdd = 14,
    WindowAck = 15,
    WindowRemove = 16,
    FindWindows = 17,
    WindowList = 18,
    Send = 19,
    SendResult = 20,
    Post = 21,
    RegisterMessage = 22,
    RegisteredMessage = 23,
    Show = 24,
    TrayChange = 25,
    TrayResult = 26,
    ListTray = 27,
    DesktopRejoin = 28,
    GetWindowClass = 29,
    WindowClass = 30,
    ShownOn = 31,
    GetWindowDisplay = 32,
    WindowDisplay = 33
};

// State bits of a window on the desktop.
constexpr std::uint32_t kWindowVisible = 1;
constexpr std::uint32_t kWindowMinimized = 2;
constexpr std::uint32_t kWindowMessageOnly = 4;

// What a FindWindows record matches.
constexpr std::uint32_t kFindByClass = 1;
constexpr std::uint32_t kFindByName = 2;

// A Show command that brings the window to the foreground instead of an SW_* one.
constexpr std::uint32_t kShowForeground = 0xFFFFFFFF;

// A window of the desktop as the broker lists it.
struct WindowEntry {
    std::uint64_t hwnd = 0;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::uint32_t state = 0;  // kWindow* bits
    std::u16string title;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd, processId, threadId, state, title);
    }
};

// An icon of the desktop's notification area: its owner window and id, the NIF_* fields given so
// far, and their values.
struct TrayEntry {
    std::uint64_t hwnd = 0;
    std::uint32_t id = 0;
    std::uint32_t flags = 0;
    std::uint32_t callbackMessage = 0;
    std::uint64_t icon = 0;
    std::uint32_t version = 0;
    std::u16string tip;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd, id, flags, callbackMessage, icon, version, tip);
    }
};

// Client: the first record of a connection.
struct DesktopHello {
    static constexpr eDesktopType kType = eDesktopType::DesktopHello;
    std::uint32_t processId = 0;
    template <class F>
    auto fields(F&& f) {
        return f(processId);
    }
};

// Client, instead of DesktopHello after an earlier broker ended: the handle range it had.
struct DesktopRejoin {
    static constexpr eDesktopType kType = eDesktopType::DesktopRejoin;
    std::uint32_t processId = 0;
    std::uint64_t base = 0;
    template <class F>
    auto fields(F&& f) {
        return f(processId, base);
    }
};

// Broker: the first window handle this process hands out (the base of its range).
struct DesktopWelcome {
    static constexpr eDesktopType kType = eDesktopType::DesktopWelcome;
    std::uint64_t base = 0;
    template <class F>
    auto fields(F&& f) {
        return f(base);
    }
};

// Client: a window of this process appeared, or changed.
struct WindowAdd {
    static constexpr eDesktopType kType = eDesktopType::WindowAdd;
    std::uint64_t hwnd = 0;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::uint32_t state = 0;  // kWindow* bits
    std::u16string className;
    std::u16string title;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd, processId, threadId, state, className, title);
    }
};

// Broker: the window is known to every process.
struct WindowAck {
    static constexpr eDesktopType kType = eDesktopType::WindowAck;
    std::uint64_t hwnd = 0;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd);
    }
};

// Client: a window of this process is gone.
struct WindowRemove {
    static constexpr eDesktopType kType = eDesktopType::WindowRemove;
    std::uint64_t hwnd = 0;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd);
    }
};

// Client: the windows of the desktop with this class and/or title.
struct FindWindows {
    static constexpr eDesktopType kType = eDesktopType::FindWindows;
    std::uint64_t id = 0;
    std::uint32_t by = 0;  // kFind* bits
    std::u16string className;
    std::u16string title;
    template <class F>
    auto fields(F&& f) {
        return f(id, by, className, title);
    }
};

// Broker: the windows found, top first.
struct WindowList {
    static constexpr eDesktopType kType = eDesktopType::WindowList;
    std::uint64_t id = 0;
    std::vector<WindowEntry> windows;
    template <class F>
    auto fields(F&& f) {
        return f(id, windows);
    }
};

// A message sent to a window of another process. A WM_COPYDATA carries its bytes in data and
// its dwData in copyDataTag (lParam is then 0).
struct Send {
    static constexpr eDesktopType kType = eDesktopType::Send;
    std::uint64_t id = 0;
    std::uint64_t hwnd = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    std::uint32_t flags = 0;     // SMTO_*
    std::uint32_t reserved = 0;  // 0
    std::uint64_t copyDataTag = 0;
    std::vector<std::uint8_t> data;
    template <class F>
    auto fields(F&& f) {
        return f(id, hwnd, message, wParam, lParam, flags, reserved, copyDataTag, data);
    }
};

// The answer to a Send: 0 or a Win32 error, and the message's result.
struct SendResult {
    static constexpr eDesktopType kType = eDesktopType::SendResult;
    std::uint64_t id = 0;
    std::uint32_t status = 0;
    std::uint64_t result = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, status, result);
    }
};

// A message posted to a window of another process, or (hwnd HWND_BROADCAST) to every top-level
// window of the other processes.
struct Post {
    static constexpr eDesktopType kType = eDesktopType::Post;
    std::uint64_t hwnd = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd, message, wParam, lParam);
    }
};

// Client: the number of a registered message name; held is the number this process has for it
// from an earlier broker (0: none).
struct RegisterMessage {
    static constexpr eDesktopType kType = eDesktopType::RegisterMessage;
    std::uint64_t id = 0;
    std::u16string name;
    std::uint32_t held = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, name, held);
    }
};

// Broker: the message's number.
struct RegisteredMessage {
    static constexpr eDesktopType kType = eDesktopType::RegisteredMessage;
    std::uint64_t id = 0;
    std::uint32_t number = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, number);
    }
};

// ShowWindow (an SW_* command) or SetForegroundWindow (kShowForeground) for another process.
struct Show {
    static constexpr eDesktopType kType = eDesktopType::Show;
    std::uint64_t hwnd = 0;
    std::uint32_t command = 0;
    template <class F>
    auto fields(F&& f) {
        return f(hwnd, command);
    }
};

// Client: a NIM_* request for the one icon it names (flags = the NIF_* fields given); version is
// that of NIM_SETVERSION.
struct TrayChange {
    static constexpr eDesktopType kType = eDesktopType::TrayChange;
    std::uint64_t id = 0;
    std::uint32_t request = 0;
    std::uint32_t version = 0;
    TrayEntry icon;
    template <class F>
    auto fields(F&& f) {
        return f(id, request, version, wire::oneInList(icon));
    }
};

// Broker: 0 or a Win32 error, and the icon after an add or a modify, or every icon of the desktop
// for ListTray.
struct TrayResult {
    static constexpr eDesktopType kType = eDesktopType::TrayResult;
    std::uint64_t id = 0;
    std::uint32_t status = 0;
    std::vector<TrayEntry> icons;
    template <class F>
    auto fields(F&& f) {
        return f(id, status, icons);
    }
};

// Client: the class name of a window of another process.
struct GetWindowClass {
    static constexpr eDesktopType kType = eDesktopType::GetWindowClass;
    std::uint64_t id = 0;
    std::uint64_t hwnd = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, hwnd);
    }
};

// Broker: the window's class name; empty when no process has that window.
struct WindowClass {
    static constexpr eDesktopType kType = eDesktopType::WindowClass;
    std::uint64_t id = 0;
    std::u16string className;
    template <class F>
    auto fields(F&& f) {
        return f(id, className);
    }
};

// Client: every icon of the notification area.
struct ListTray {
    static constexpr eDesktopType kType = eDesktopType::ListTray;
    std::uint64_t id = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id);
    }
};

// Client: the X display its windows show on (empty: none, it runs headless). One desktop serves
// every display of its user, so a window found may be shown on another display than the finder's.
struct ShownOn {
    static constexpr eDesktopType kType = eDesktopType::ShownOn;
    std::string display;
    template <class F>
    auto fields(F&& f) {
        return f(display);
    }
};

// Client: the display the windows of the process that owns a window show on.
struct GetWindowDisplay {
    static constexpr eDesktopType kType = eDesktopType::GetWindowDisplay;
    std::uint64_t id = 0;
    std::uint64_t hwnd = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, hwnd);
    }
};

// Broker: that display (empty: none); known is 0 when no process has that window.
struct WindowDisplay {
    static constexpr eDesktopType kType = eDesktopType::WindowDisplay;
    std::uint64_t id = 0;
    std::uint32_t known = 0;
    std::string display;
    template <class F>
    auto fields(F&& f) {
        return f(id, known, display);
    }
};

using DesktopRecord =
    std::variant<DesktopHello, DesktopRejoin, DesktopWelcome, WindowAdd, WindowAck, WindowRemove, FindWindows,
                 WindowList, Send, SendResult, Post, RegisterMessage, RegisteredMessage, Show, TrayChange, TrayResult,
                 ListTray, GetWindowClass, WindowClass, ShownOn, GetWindowDisplay, WindowDisplay>;

}  // namespace platform::desktop
