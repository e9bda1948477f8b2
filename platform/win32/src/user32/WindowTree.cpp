// The window tree and its searches: parents, owners and ancestors, siblings in z-order, dialog
// items, the desktop window, FindWindowW and the Enum*Windows functions (this process's windows
// first, then those of the other processes of the desktop), and the thread and process of a
// window.
#include "user32/UserState.h"
#include "user32/DesktopClient.h"

#include "platform/Text.h"

#include <algorithm>

namespace platform::user32 {
namespace {

HWND const kDesktop = reinterpret_cast<HWND>(std::uintptr_t(0x10000));

}  // namespace

bool isDesktop(HWND hwnd) { return hwnd == kDesktop; }

bool remoteWindow(HWND hwnd, platform::desktop::WindowEntry& entry) {
    DesktopClient* desktop = DesktopClient::get();
    return desktop && !findWindow(hwnd) && desktop->lookup(hwnd, entry);
}

}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

BOOL WINAPI IsWindow(HWND hWnd) {
    platform::desktop::WindowEntry remote;
    return isDesktop(hWnd) || findWindow(hWnd) != nullptr || remoteWindow(hWnd, remote);
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
    Window* w = findWindow(hWnd);
    while (w && w->parent) {
        if (w->parent == hWndParent) return TRUE;
        w = findWindow(w->parent);
    }
    return FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    if (w->parent) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
    Window* w = windowOrError(hwnd);
    if (!w) return nullptr;
    switch (gaFlags) {
    case GA_PARENT: return w->parent ? w->parent : kDesktop;
    case GA_ROOT: return topLevelOf(hwnd);
    case GA_ROOTOWNER: {
        HWND root = topLevelOf(hwnd);
        while (Window* r = findWindow(root)) {
            if (!r->owner) break;
            root = r->owner;
        }
        return root;
    }
    }
    return nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    if (uCmd == GW_OWNER) return w->owner;
    if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    std::lock_guard<std::recursive_mutex> g(state().mutex);  // the top-level list is every thread's
    std::vector<HWND>& list = siblingsOf(w);
    auto it = std::find(list.begin(), list.end(), hWnd);
    if (it == list.end()) return nullptr;
    switch (uCmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    }
    return nullptr;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Window* w = windowOrError(hDlg);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = findWindow(c);
        if (cw && cw->id == nIDDlgItem) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

HWND WINAPI GetDesktopWindow() { return kDesktop; }

// Decision of the stand-in: a search without a parent also finds message-only windows (after
// the top-level ones), so that a program can find the hidden window of its running instance.
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    UserState& s = state();
    {
        // The windows' texts may change on their own threads meanwhile, under this lock.
        std::lock_guard<std::recursive_mutex> g(s.mutex);
        std::vector<HWND> candidates = s.topLevel;
        candidates.insert(candidates.end(), s.messageOnly.begin(), s.messageOnly.end());
        for (HWND h : candidates) {
            Window* w = findWindow(h);
            if (!w) continue;
            if (lpClassName) {
                bool match = IS_INTRESOURCE(lpClassName)
                                 ? w->cls->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(lpClassName))
                                 : platform::equalsIgnoringCase(w->cls->name, lpClassName);
                if (!match) continue;
            }
            if (lpWindowName && !platform::equalsIgnoringCase(w->text, lpWindowName)) continue;
            return h;
        }
    }
    // Then the windows of the other processes of the desktop; a class atom names nothing there.
    DesktopClient* desktop = DesktopClient::get();
    if (desktop && !(lpClassName && IS_INTRESOURCE(lpClassName))) {
        const std::uint32_t by = (lpClassName ? platform::desktop::kFindByClass : 0) |
                                 (lpWindowName ? platform::desktop::kFindByName : 0);
        const auto found = desktop->find(by, lpClassName ? lpClassName : u"", lpWindowName ? lpWindowName : u"");
        if (!found.empty()) return reinterpret_cast<HWND>(found.front().hwnd);
    }
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        list = state().topLevel;
    }
    for (HWND h : list)
        if (findWindow(h) && !lpEnumFunc(h, lParam)) return FALSE;
    // Then the top-level windows of the other processes of the desktop.
    if (DesktopClient* desktop = DesktopClient::get())
        for (HWND h : desktop->topLevelWindows())
            if (!lpEnumFunc(h, lParam)) return FALSE;
    return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (HWND h : state().topLevel)
            if (findWindow(h)->queue->threadId == dwThreadId) list.push_back(h);
    }
    for (HWND h : list)
        if (findWindow(h) && !lpfn(h, lParam)) return FALSE;
    return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    Window* w = windowOrError(hWndParent);
    if (!w) return FALSE;
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (!findWindow(c)) continue;
        if (!lpEnumFunc(c, lParam)) return FALSE;
        if (!EnumChildWindows(c, lpEnumFunc, lParam)) return FALSE;
    }
    return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    Window* w = windowOrError(hWnd);
    platform::desktop::WindowEntry remote;
    if (!w && remoteWindow(hWnd, remote)) {
        if (lpdwProcessId) *lpdwProcessId = remote.processId;
        return remote.threadId;
    }
    if (!w) return 0;
    if (lpdwProcessId) *lpdwProcessId = w->processId;
    return w->queue->threadId;
}
