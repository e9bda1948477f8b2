// Update regions and the paint cycle. The update region is kept as its bounding box.
#include "user32/UserState.h"
#include "gdi32/DeviceContext.h"

namespace platform::user32 {
namespace {

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT unite(const RECT& a, const RECT& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return isEmpty(r) ? RECT{} : r;
}

RECT clientArea(const Window* w) {
    return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

void invalidate(Window* w, const RECT* rect, bool erase) {
    const RECT area = clientArea(w);
    const RECT r = rect ? intersect(*rect, area) : area;
    if (isEmpty(r)) return;
    w->update = unite(w->update, r);
    w->erase = w->erase || erase;
    wakeQueue(*w->queue);
}

}  // namespace

void invalidateAll(Window* w, bool erase) { invalidate(w, nullptr, erase); }

bool takePaintWindow(ThreadQueue& q, HWND filter, HWND& out) {
    std::vector<HWND> candidates;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (auto& entry : state().windows) {
            Window* w = entry.second.get();
            if (w->queue == &q && !isEmpty(w->update) && isVisible(w)) candidates.push_back(entry.first);
        }
    }
    for (HWND h : candidates) {
        if (filter && h != filter && !IsChild(filter, h)) continue;
        out = h;
        return true;
    }
    return false;
}

}  // namespace platform::user32

using namespace platform::user32;

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    if (!hWnd) {
        std::vector<Window*> all;
        {
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            for (auto& entry : state().windows) all.push_back(entry.second.get());
        }
        for (Window* w : all) invalidate(w, nullptr, bErase != FALSE);
        return TRUE;
    }
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    invalidate(w, lpRect, bErase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    // A box can only be emptied as a whole: a rectangle that covers it validates it.
    if (!lpRect || (lpRect->left <= w->update.left && lpRect->top <= w->update.top &&
                    lpRect->right >= w->update.right && lpRect->bottom >= w->update.bottom)) {
        w->update = RECT{};
        w->erase = false;
    }
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    if (lpRect) *lpRect = w->update;
    return !isEmpty(w->update);
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    if (!isEmpty(w->update) && isVisible(w)) send(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    Window* w = windowOrError(hWnd);
    if (!w || !lpPaint) return nullptr;
    *lpPaint = PAINTSTRUCT{};
    lpPaint->rcPaint = w->update;
    const bool erase = w->erase;
    w->update = RECT{};
    w->erase = false;
    HDC dc = platform::gdi32::createWindowDC(hWnd, lpPaint->rcPaint);
    lpPaint->hdc = dc;
    if (erase) lpPaint->fErase = send(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
    if (lpPaint) platform::gdi32::releaseDC(lpPaint->hdc);
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
    if (!hWnd) return platform::gdi32::createWindowDC(nullptr, primaryScreen());
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    return platform::gdi32::createWindowDC(hWnd, clientArea(w));
}

int WINAPI ReleaseDC(HWND, HDC hDC) { return platform::gdi32::releaseDC(hDC) ? 1 : 0; }
