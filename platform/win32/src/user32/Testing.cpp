// Test controls that belong to no single area of the window manager.
#include "user32/UserState.h"

#include "platform/Dispatcher.h"

namespace platform::testing {

using namespace platform::user32;

void resetUser() {
    resetState();
    setLoopTimeLimit(600'000);
}

void traceMessages(bool on) { state().tracing = on; }

// Copied out under the lock. An unknown window gives an empty list, and find adds no entry for it.
std::vector<tTraceEntry> messageTrace(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    auto it = state().traces.find(hwnd);
    return it == state().traces.end() ? std::vector<tTraceEntry>{} : it->second;
}

// Keeps the order of the trace and any repeats. Only numbers listed in ignore are left out.
std::vector<UINT> messageNumbers(HWND hwnd, const std::vector<UINT>& ignore) {
    std::vector<UINT> out;
    for (const tTraceEntry& e : messageTrace(hwnd))
        if (std::find(ignore.begin(), ignore.end(), e.message) == ignore.end()) out.push_back(e.message);
    return out;
}

void clearMessageTrace() {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    state().traces.clear();
}

// nth counts calls: failNow decrements first, so 1 fails the next call and 3 fails the third.
void failCall(eUserCall call, int nth) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    state().failAt[call] = nth;
}

void activateOtherApplication() { activate(nullptr, WA_INACTIVE); }

void cancelMode() {
    // currentQueue makes the calling thread's queue if it has none. Nothing is sent unless that
    // queue has an active window.
    if (HWND active = currentQueue().active) send(active, WM_CANCELMODE, 0, 0);
}

}  // namespace platform::testing

namespace platform::testing {

bool setWindowProcess(HWND hwnd, DWORD processId) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = findWindow(hwnd);
    // Unknown handles change nothing and report false.
    if (!w) return false;
    w->processId = processId;
    return true;
}

}  // namespace platform::testing
