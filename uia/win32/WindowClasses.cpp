// The window classes: registered once per library start under names made unique by the
// module's instance handle, and their three window procedures.
#include "DETAIL/WindowClasses.h"

#include "DETAIL/LibraryParts.h"
#include "DETAIL/WindowImplBaseWin32.h"
#include "QV/GP/String.h"
#include "QV/UIA/AppModule.h"

#include <boost/format.hpp>

#include <array>

namespace QV::UIA::DETAIL {
namespace {

// Every class sends its messages through dispatchWindowMessage; DefWindowProcW handles windows
// that have no implementation bound.
LRESULT CALLBACK commonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return dispatchWindowMessage(window, message, wParam, lParam, DefWindowProcW);
}

// No non-client area: the client rectangle is the window rectangle, and no frame is drawn.
LRESULT CALLBACK framelessProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returning without changing the proposed rectangle leaves the client area equal to the window
    // rectangle, whichever form of the message arrives.
    if (message == WM_NCCALCSIZE) return wParam ? (WVR_REDRAW | WVR_VALIDRECTS) : 0;
    if (message == WM_NCPAINT) return 0;
    return commonProc(window, message, wParam, lParam);
}

bool isRightButton(UINT message) {
    return message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_RBUTTONDBLCLK;
}

// A child inside a host's window: right clicks with Control and Alt held belong to the host.
LRESULT CALLBACK rtasChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The high bit 0x8000 of either key state means the key is down; only then does the click go
    // to the parent.
    if (isRightButton(message) && (GetKeyState(VK_CONTROL) & 0x8000) && (GetAsyncKeyState(VK_MENU) & 0x8000)) {
        RECT area{};
        GetWindowRect(window, &area);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        HWND parent = GetParent(window);
        POINT parentOrigin{0, 0};
        ClientToScreen(parent, &parentOrigin);
        // The point moves from the child's client coordinates to the parent's: add the child's
        // client origin and subtract the parent's. For example, a child origin at (300, 200), a
        // parent origin at (100, 50) and a click at (10, 5) give (210, 155). The short casts keep
        // negative coordinates negative.
        const int x = static_cast<short>(LOWORD(lParam)) + origin.x - parentOrigin.x;
        const int y = static_cast<short>(HIWORD(lParam)) + origin.y - parentOrigin.y;
        SendMessageW(parent, message, wParam, MAKELPARAM(x, y));
        // Returning 0 keeps the child's own handling out of these clicks.
        return 0;
    }
    const LRESULT result = commonProc(window, message, wParam, lParam);
    // Owner-drawn requests that the child leaves unhandled, with a result of 0, go to the parent
    // with the original parameters.
    if (result == 0 && (message == WM_DRAWITEM || message == WM_MEASUREITEM))
        return SendMessageW(GetParent(window), message, wParam, lParam);
    return result;
}

// Each name sits at the index of its eWindowClass value, as windowClassName reads it, so the
// formats and procs in registerWindowClasses must keep that enumeration's order. The instance is
// kept so that unregistering uses the same handle as registering.
struct ClassTable {
    bool registered = false;
    HINSTANCE instance = nullptr;
    std::array<GP::String, 5> names;
};

ClassTable& classes() {
    static ClassTable table;
    return table;
}

HINSTANCE moduleInstance() {
    AppModule* module = AppModule::getInstance();
    return module ? module->getInstanceHandle() : nullptr;
}

// The handle is first written as 16 upper-case hex digits and then put into the format's %s. The
// result is cut to 255 characters, because a class name may hold at most 256 characters with its
// terminator. Each char is widened on its own, which suits the ASCII that these formats produce.
GP::String nameFor(const char* format, HINSTANCE instance) {
    // %p of the system's formatting: the address as 16 upper-case hexadecimal digits.
    const std::string text = (boost::format(format) % (boost::format("%016X") % reinterpret_cast<std::uintptr_t>(instance)).str()).str();
    return GP::String(text.begin(), text.end()).substr(0, 255);
}

}  // namespace

// This is the hand-off slot between createWindow and the first message of the window it creates.
// It holds an implementation only while CreateWindowExW runs.
WindowImplBaseWin32*& creationPointer() {
    static WindowImplBaseWin32* pointer = nullptr;
    return pointer;
}

// The pointer refers into the static table, and the string is empty before registration and after
// unregistering or a failed registration.
const char16_t* windowClassName(eWindowClass kind) { return classes().names[static_cast<int>(kind)].c_str(); }

LRESULT dispatchWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC fallback) {
    // Once a window is bound, GWLP_USERDATA holds its implementation.
    auto* impl = reinterpret_cast<WindowImplBaseWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!impl) {
        // A window without user data is one under construction: it is bound to the pending
        // implementation, and the slot is cleared so that one implementation binds only one
        // window. With nothing pending, the fallback handles the message.
        impl = creationPointer();
        if (!impl) return fallback(window, message, wParam, lParam);
        impl->attach(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
        creationPointer() = nullptr;
    } else if (impl->getHandle() != window) {
        return fallback(window, message, wParam, lParam);
    }
    return WindowImplBaseWin32::deliver(
        impl, message, [&] { return WindowImplBaseWin32::windowProc(impl, message, wParam, lParam); });
}

bool registerWindowClasses() {
    ClassTable& t = classes();
    // Repeated calls do nothing once every class is registered.
    if (t.registered) return true;
    static const char* const formats[] = {"QVNormalWindow%s", "QVFramelessWindow%s", "QVChildWindow%s",
                                          "QVRTASChildWindow%s", "QVVSTChildWindow%s"};
    static const WNDPROC procs[] = {commonProc, framelessProc, commonProc, rtasChildProc, commonProc};
    const HINSTANCE instance = moduleInstance();
    t.instance = instance;
    for (int i = 0; i < 5; ++i) t.names[i] = nameFor(formats[i], instance);
    for (int i = 0; i < 5; ++i) {
        WNDCLASSW wc{};
        // CS_DBLCLKS is what makes the system send double-click messages, such as the
        // WM_RBUTTONDBLCLK that rtasChildProc checks for.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = procs[i];
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = t.names[i].c_str();
        if (RegisterClassW(&wc)) continue;
        while (i-- > 0) UnregisterClassW(t.names[i].c_str(), instance);
        for (auto& name : t.names) name.clear();
        return false;
    }
    t.registered = true;
    return true;
}

// Unregistering uses the instance stored at registration, not the module's current one.
void unregisterWindowClasses() {
    ClassTable& t = classes();
    if (!t.registered) return;
    for (auto& name : t.names) {
        UnregisterClassW(name.c_str(), t.instance);
        name.clear();
    }
    t.registered = false;
}

}  // namespace QV::UIA::DETAIL
