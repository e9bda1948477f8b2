// Update regions and the paint cycle. The update region is a list of rectangles; BeginPaint
// hands it to the paint context as its clip region and reports its bounding box in rcPaint.
// Any thread may invalidate a window, so the update region is read and written only under the
// window table's lock, which also keeps the window alive while it is touched.
#include "user32/UserState.h"
#include "gdi32/DeviceContext.h"
#include "gdi32/GdiState.h"

namespace platform::user32 {
namespace {

using gdi32::intersectRects;
using gdi32::isEmptyRect;

RECT clientArea(const Window* w) {
    return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

// The window table's lock is held.
void invalidate(Window* w, const RECT* rect, bool erase) {
    const RECT area = clientArea(w);
    const RECT r = rect ? intersectRects(*rect, area) : area;
    if (isEmptyRect(r)) return;
    w->update.add(r);
    w->erase = w->erase || erase;
    wakeQueue(*w->queue);
}

}  // namespace

void fitSurface(Window* w) {
    const RECT area = clientArea(w);
    w->surface->resize(area.right, area.bottom);
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    w->update.intersect(area);
}

void invalidateAll(Window* w, bool erase) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    invalidate(w, nullptr, erase);
}

bool takePaintWindow(ThreadQueue& q, HWND filter, HWND& out) {
    std::vector<HWND> candidates;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        for (auto& entry : state().windows) {
            Window* w = entry.second.get();
            if (w->queue == &q && !w->update.empty() && isVisible(w)) candidates.push_back(entry.first);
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
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    if (!hWnd) {
        for (auto& entry : state().windows) invalidate(entry.second.get(), nullptr, bErase != FALSE);
        return TRUE;
    }
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    invalidate(w, lpRect, bErase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
    std::shared_ptr<platform::gdi32::Surface> painted;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        Window* w = windowOrError(hWnd);
        if (!w) return FALSE;
        if (lpRect)
            w->update.subtract(*lpRect);
        else
            w->update.clear();
        if (w->update.empty()) {
            w->erase = false;
            painted = w->surface;
        }
    }
    // Nothing left to paint: what the program did not paint stays as it is.
    if (painted) painted->paintingDone();
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    if (lpRect) *lpRect = w->update.bounds();
    return !w->update.empty();
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    Window* w = windowOrError(hWnd);
    if (!w) return FALSE;
    bool dirty;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        dirty = !w->update.empty() && isVisible(w);
    }
    if (dirty) send(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    Window* w = windowOrError(hWnd);
    if (!w || !lpPaint) return nullptr;
    *lpPaint = PAINTSTRUCT{};
    platform::gdi32::Region region;
    bool erase;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        std::swap(region, w->update);
        erase = w->erase;
        w->erase = false;
    }
    lpPaint->rcPaint = region.bounds();
    platform::gdi32::logPaint(hWnd, lpPaint->rcPaint);
    HDC dc = platform::gdi32::createDC(hWnd, w->surface, region);
    lpPaint->hdc = dc;
    if (erase) lpPaint->fErase = send(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (lpPaint) platform::gdi32::releaseDC(lpPaint->hdc);
    // The program has painted what it paints: the pixels it left unpainted are shown as they are.
    std::shared_ptr<platform::gdi32::Surface> surface;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        if (Window* w = findWindow(hWnd)) surface = w->surface;
    }
    if (surface) surface->paintingDone();
    return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
    if (!hWnd) return platform::gdi32::createDC(nullptr, nullptr, platform::gdi32::Region(primaryScreen()));
    Window* w = windowOrError(hWnd);
    if (!w) return nullptr;
    return platform::gdi32::createDC(hWnd, w->surface, platform::gdi32::Region(clientArea(w)));
}

int WINAPI ReleaseDC(HWND, HDC hDC) { return platform::gdi32::releaseDC(hDC) ? 1 : 0; }
