#include "gdi32/DeviceContext.h"
#include "gdi32/GdiState.h"

namespace platform::gdi32 {

GdiState& gdiState() {
    static GdiState* s = new GdiState;  // never destroyed: late releases from other threads
    return *s;
}

void resetGdi() {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    s.contexts.clear();
    s.brushes.clear();
    s.recording = false;
    s.paintLog.clear();
    s.dibLog.clear();
}

void logPaint(HWND window, const RECT& rcPaint) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.recording) s.paintLog[window].push_back(rcPaint);
}

void recordDIBCall(HWND window, const testing::tDIBCall& call) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    if (s.recording) s.dibLog[window].push_back(call);
}

HDC createDC(HWND window, std::shared_ptr<Surface> surface, const Region& clip) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    HDC dc = reinterpret_cast<HDC>(s.nextDC);
    s.nextDC += 4;
    s.contexts[dc] = DeviceContext{window, std::move(surface), clip};
    return dc;
}

DeviceContext* findDC(HDC dc) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.contexts.find(dc);
    return it == s.contexts.end() ? nullptr : &it->second;
}

bool releaseDC(HDC dc) {
    GdiState& s = gdiState();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.contexts.erase(dc) > 0;
}

}  // namespace platform::gdi32

using namespace platform::gdi32;

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
    DeviceContext* dc = findDC(hdc);
    if (!dc || !lprect) return ERROR;
    *lprect = dc->clip.bounds();
    if (dc->clip.empty()) return NULLREGION;
    return dc->clip.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
