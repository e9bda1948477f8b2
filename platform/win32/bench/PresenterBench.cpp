// The presenter on an Xvfb of the bench's own: one changed 200x30 rectangle and a whole 800x600
// window, each until it is on the server (the flush includes the round trip that confirms it),
// with MIT-SHM and with plain XPutImage; and the requests an idle window sends in a second.
#include <windows.h>

#include "../tests/display/XvfbServer.h"
#include "platform/testing/present.h"
#include "platform/testing/user.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Holds one server shared by every benchmark in the run, started on first use. An empty name means
// it could not start, and each benchmark then skips.
XvfbServer& server() {
    static XvfbServer s;  // stopped at exit
    return s;
}

HWND presentedWindow(int cx, int cy) {
    // The window class is registered once per process, so later calls only create a window.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"Bench";
        RegisterClassW(&wc);
        registered = true;
    }
    HWND w = CreateWindowExW(0, u"Bench", u"bench", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr, nullptr,
                             nullptr);
    // Flushing here puts the new window's first picture on the server before any timing begins, so
    // no iteration pays for it.
    platform::testing::flushPresenter();
    return w;
}

void fill(HWND w, const RECT& r, HBRUSH brush) {
    HDC dc = GetDC(w);
    FillRect(dc, &r, brush);
    ReleaseDC(w, dc);
}

void present(benchmark::State& state, const RECT& changed, bool shm) {
    // An argument of 1 unsets ZT_PRESENT_NO_SHM and 0 sets it to "1". This happens before
    // startPresenter, so the presenter started below runs with that choice.
    if (shm)
        ::unsetenv("ZT_PRESENT_NO_SHM");
    else
        ::setenv("ZT_PRESENT_NO_SHM", "1", 1);
    if (server().name().empty() || !platform::testing::startPresenter(server().name())) {
        state.SkipWithError("no Xvfb");
        return;
    }
    HWND w = presentedWindow(800, 600);
    HBRUSH brushes[] = {CreateSolidBrush(RGB(200, 10, 10)), CreateSolidBrush(RGB(10, 10, 200))};
    int i = 0;
    for (auto _ : state) {
        // ++i % 2 alternates the brushes: i=1 picks blue, i=2 red, i=3 blue. Each iteration
        // therefore changes every pixel of the rectangle rather than repainting the same colour.
        fill(w, changed, brushes[++i % 2]);
        // Each timed iteration ends only when this flush returns, so the time covers the fill and
        // its delivery.
        platform::testing::flushPresenter();
    }
    DestroyWindow(w);
    for (HBRUSH b : brushes) DeleteObject(b);
    platform::testing::stopPresenter();
}

void BM_PresentSmallRectangle(benchmark::State& state) { present(state, RECT{100, 100, 300, 130}, state.range(0)); }
BENCHMARK(BM_PresentSmallRectangle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PresentWholeWindow(benchmark::State& state) { present(state, RECT{0, 0, 800, 600}, state.range(0)); }
BENCHMARK(BM_PresentWholeWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_IdleWindowRequests(benchmark::State& state) {
    if (server().name().empty() || !platform::testing::startPresenter(server().name())) {
        state.SkipWithError("no Xvfb");
        return;
    }
    HWND w = presentedWindow(800, 600);
    unsigned long sent = 0;
    for (auto _ : state) {
        // Counts only the requests sent during one second of idling and the flush after it.
        const unsigned long before = platform::testing::presenterRequests();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        platform::testing::flushPresenter();
        sent += platform::testing::presenterRequests() - before;
    }
    // Dividing by the iteration count gives requests per second, since each iteration idles one
    // second. For example, 6 requests over the 2 iterations gives 3.
    state.counters["requests_per_s"] = static_cast<double>(sent) / static_cast<double>(state.iterations());
    DestroyWindow(w);
    platform::testing::stopPresenter();
}
BENCHMARK(BM_IdleWindowRequests)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
