// Window classes: registration and unregistration, their lookup by name or atom (which window
// creation uses too), and the system classes ("STATIC" and the dialog class) made on first use.
#include "user32/UserState.h"

#include "platform/Text.h"

#include <algorithm>

namespace platform::user32 {
namespace {

// The procedure of the STATIC class forwards every message to DefWindowProcW.
LRESULT CALLBACK staticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void ensureSystemClasses(UserState& s) {
    // Both system classes are added in the same call, so finding any class with the system flag
    // means both already exist.
    for (auto& c : s.classes)
        if (c->system) return;
    auto c = std::make_unique<WindowClass>();
    c->name = u"STATIC";
    c->atom = s.nextAtom++;
    c->proc = staticProc;
    c->system = true;
    s.classes.push_back(std::move(c));
    // The dialog class: its procedure is the dialog manager's, its window bytes hold the
    // DWLP_* slots and the manager's own record (Dialog.cpp).
    auto dialog = std::make_unique<WindowClass>();
    dialog->name = u"#32770";
    dialog->atom = 0x8002;
    dialog->proc = DefDlgProcW;
    dialog->system = true;
    dialog->windowExtra = DLGWINDOWEXTRA;
    s.classes.push_back(std::move(dialog));
}

// Shared by RegisterClassW and RegisterClassExW. It checks a test hook and the required name and
// procedure, then refuses a duplicate. The new class gets the next atom.
ATOM registerClass(const WNDCLASSEXW& wc) {
    if (failNow(testing::eUserCall::RegisterClass)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!wc.lpszClassName || !wc.lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    // Without system classes, the first application class with this name is returned whatever its
    // instance. Only a match with the same instance counts as a duplicate, so another module may
    // register the same name.
    WindowClass* existing = findClass(wc.lpszClassName, wc.hInstance, false);
    if (existing && existing->instance == wc.hInstance) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_unique<WindowClass>();
    c->name = wc.lpszClassName;
    c->atom = s.nextAtom++;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    // A negative cbWndExtra becomes 0 extra bytes.
    c->windowExtra = std::max(0, wc.cbWndExtra);
    ATOM atom = c->atom;
    s.classes.push_back(std::move(c));
    return atom;
}

}  // namespace

// An atom passed as an int resource is compared by value, and a string by name ignoring case. A
// system class found on the way is only remembered. It is returned when no application class
// qualifies and includeSystem is set. An application class qualifies when its instance matches,
// when the caller passed no instance, or when includeSystem is false.
WindowClass* findClass(LPCWSTR name, HINSTANCE instance, bool includeSystem) {
    UserState& s = state();
    ensureSystemClasses(s);
    WindowClass* systemMatch = nullptr;
    for (auto& c : s.classes) {
        bool match = IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                                          : platform::equalsIgnoringCase(c->name, name);
        if (!match) continue;
        if (c->system) {
            systemMatch = c.get();
            continue;
        }
        if (c->instance == instance || !instance || !includeSystem) return c.get();
    }
    return includeSystem ? systemMatch : nullptr;
}

}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
    if (!lpWndClass) return 0;
    // The plain structure is widened to the extended form, with no small icon.
    WNDCLASSEXW wc{sizeof(WNDCLASSEXW), lpWndClass->style, lpWndClass->lpfnWndProc, lpWndClass->cbClsExtra,
                   lpWndClass->cbWndExtra, lpWndClass->hInstance, lpWndClass->hIcon, lpWndClass->hCursor,
                   lpWndClass->hbrBackground, lpWndClass->lpszMenuName, lpWndClass->lpszClassName, nullptr};
    return registerClass(wc);
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass) {
    // Only the exact extended structure size is accepted.
    if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*lpWndClass);
}

BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    WindowClass* c = lpClassName ? findClass(lpClassName, hInstance, false) : nullptr;
    // System classes cannot be unregistered, and the instance must be the one the class was
    // registered with.
    if (!c || c->system || c->instance != hInstance) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class is kept while any window of this process still counts it, since each window points
    // at its class.
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(std::find_if(s.classes.begin(), s.classes.end(), [c](auto& p) { return p.get() == c; }));
    return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    WindowClass* c = lpszClass ? findClass(lpszClass, hInstance, true) : nullptr;
    if (!c || !lpwcx) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpwcx = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style, c->proc, 0, c->windowExtra, c->instance, c->icon,
                         c->cursor, c->background, nullptr, lpszClass, nullptr};
    // The class atom doubles as the nonzero success value.
    return static_cast<BOOL>(c->atom);
}
