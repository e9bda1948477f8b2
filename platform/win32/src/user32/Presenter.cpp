// When and what to present: the snapshot of a top-level window and the presenter's start.
#include "user32/IconPixels.h"
#include "user32/MenuLayout.h"
#include "user32/Presenter.h"
#include "user32/PresenterLog.h"
#include "user32/UserState.h"

#include "platform/testing/present.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::user32 {
namespace {

// The mutex orders starting and stopping. running is atomic so presenter() can read it without the
// lock. triedFromEnvironment makes the environment be consulted once per process.
struct PresenterSlot {
    std::mutex mutex;  // start and stop
    std::unique_ptr<Presenter> owned;
    std::atomic<Presenter*> running{nullptr};
    bool triedFromEnvironment = false;
};

PresenterSlot& slot() {
    static PresenterSlot* s = new PresenterSlot;  // never destroyed: windows may outlive main
    return *s;
}

// Gives the window's client rectangle relative to origin, which is the top-level's client corner;
// the top-level's own layer therefore starts at (0,0).
RECT clientIn(const Window* w, POINT origin) {
    return RECT{w->client.left - origin.x, w->client.top - origin.y, w->client.right - origin.x,
                w->client.bottom - origin.y};
}

// The window's layer and those of its visible children above it, bottom first.
void addLayers(const Window* w, POINT origin, RECT clip, std::vector<tLayer>& out) {
    const RECT area = clientIn(w, origin);
    // Each child's clip is narrowed to every ancestor's client area, so a child never shows
    // outside its parent. findWindow needs the table lock, which presentWindow holds.
    clip = gdi32::intersectRects(clip, area);
    out.push_back(tLayer{w->surface, POINT{area.left, area.top}, clip});
    // The children are walked in reverse so the layers come out bottom first.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        const Window* c = findWindow(*it);
        if (c && c->visible) addLayers(c, origin, clip, out);
    }
}

bool askedForDisplay() {
    const char* present = std::getenv("ZT_PRESENT");
    const char* display = std::getenv("DISPLAY");
    // ZT_PRESENT must be exactly "1" and DISPLAY must be non-empty.
    return present && std::strcmp(present, "1") == 0 && display && *display;
}

Presenter* current() {
    Presenter* p = slot().running.load();
    if (p) return p;
    PresenterSlot& s = slot();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        // A second caller that arrives while the first is still starting gets null, not a wait.
        if (s.triedFromEnvironment) return s.running.load();
        s.triedFromEnvironment = true;
    }
    // startPresenter takes the same non-recursive mutex, so it is called only after the guard
    // above is released.
    if (askedForDisplay()) startPresenter("");
    return s.running.load();
}

}  // namespace

Presenter* presenter() { return slot().running.load(); }
Presenter* presenterAskedFor() { return current(); }

void presentWindow(HWND hwnd) {
    Presenter* p = current();
    if (!p) return;
    tWindowView view;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        // A child asks for its top-level window. Message-only and parented windows are never
        // presented.
        Window* w = findWindow(topLevelOf(hwnd));
        if (!w || w->messageOnly || w->parent) return;
        view.hwnd = w->handle;
        view.title = w->text;
        view.client = w->client;
        view.window = w->rect;
        view.visible = w->visible;
        view.minimized = w->state == ShowState::Minimized;
        view.fixedSize = !(w->style & WS_THICKFRAME);
        view.active = state().foreground == w->handle;
        view.activeFromDisplay = view.active && state().foregroundFromDisplay == w->handle;
        view.enabled = w->enabled;
        view.owner = w->owner;
        view.keptAbove = w->keptAbove;
        view.icon = w->iconBig ? w->iconBig : w->iconSmall ? w->iconSmall : w->cls ? w->cls->icon : nullptr;
        if (const Menu* bar = !(w->style & WS_CHILD) ? findMenu(w->menu) : nullptr)
            for (const MenuItem& it : bar->items)
                view.menuBar.push_back(tMenuBarItem{menuText(it.text), !(it.state & (MF_GRAYED | MF_DISABLED))});
        // WS_CAPTION is two style bits, and both must be set.
        if ((w->style & WS_CAPTION) == WS_CAPTION) {
            // The caption lies inside the outer frame, above the menu bar; a client edge is
            // inside the caption's bottom, so it does not count here.
            const int border = frameOf(w->style, w->exStyle & ~WS_EX_CLIENTEDGE, false).left;
            const int height = GetSystemMetrics(SM_CYCAPTION);
            // For a window rect {100,100,500,400} with a border of 8, the caption is
            // {108,108,492,131}.
            view.caption = RECT{w->rect.left + border, w->rect.top + border, w->rect.right - border,
                                w->rect.top + border + height};
            view.closeBox = (w->style & WS_SYSMENU) != 0;
            view.minimizeBox = (w->style & WS_MINIMIZEBOX) != 0;
            view.maximizeBox = (w->style & WS_MAXIMIZEBOX) != 0;
        }
        const POINT origin{w->client.left, w->client.top};
        addLayers(w, origin, clientIn(w, origin), view.layers);
    }
    // The snapshot is handed over outside the window lock, so the presenter never waits on the
    // window table.
    p->update(std::move(view));
}

void presentForeground(HWND hwnd, eForegroundAsker asker) {
    Presenter* p = current();
    if (!p) return;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        const Window* w = findWindow(hwnd);
        if (!w || w->messageOnly || w->parent) return;
    }
    p->bringForward(hwnd, asker);
}

void presentGone(HWND hwnd) {
    // presenter() is used here rather than current(), so a window going away never starts a
    // presenter.
    if (Presenter* p = presenter()) p->remove(hwnd);
}

// The icon's image scaled to the tray's square by nearest pixel (the groups carry that size, so
// scaling is the exception).
void presentTray(HWND owner, UINT id, HICON icon, const std::u16string& tip) {
    Presenter* p = current();
    if (!p) return;
    tTrayView view{owner, id, tip, {}};
    tIconImage image;
    // This is nearest-pixel sampling: source row = y × height / 32. A 16-pixel image maps row 5 to
    // source row 2, and a 48-pixel one maps column 31 to 46.
    if (icon && iconImage(icon, kTraySize, image) && image.width > 0 && image.height > 0) {
        view.pixels.resize(static_cast<std::size_t>(kTraySize) * kTraySize);
        for (int y = 0; y < kTraySize; ++y)
            for (int x = 0; x < kTraySize; ++x)
                view.pixels[static_cast<std::size_t>(y) * kTraySize + x] =
                    image.pixels[static_cast<std::size_t>(y * image.height / kTraySize) * image.width +
                                 x * image.width / kTraySize];
    }
    // An icon without pixels is still sent, with an empty picture.
    p->updateTray(std::move(view));
}

void presentTrayGone(HWND owner, UINT id) {
    if (Presenter* p = presenter()) p->removeTray(owner, id);
}

bool startPresenter(const std::string& display, std::string& error, eDisplayFault* fault) {
    PresenterSlot& s = slot();
    std::lock_guard<std::mutex> g(s.mutex);
    // If a presenter already runs, this succeeds and leaves fault and error untouched.
    if (s.owned) return true;
    eDisplayFault why = eDisplayFault::Usable;
    s.owned = makeX11Presenter(display, error, why);
    if (fault) *fault = why;
    // running is set even when the start failed, and stays null in that case.
    s.running = s.owned.get();
    return s.owned != nullptr;
}

bool startPresenter(const std::string& display) {
    std::string error;
    if (startPresenter(display, error)) return true;
    presenterReport(error);
    return false;
}

void usePresenter(std::unique_ptr<Presenter> presenter) {
    PresenterSlot& s = slot();
    std::lock_guard<std::mutex> g(s.mutex);
    // running is cleared before the move assignment destroys the old presenter, then set to the
    // new one.
    s.running = nullptr;
    s.owned = std::move(presenter);
    s.running = s.owned.get();
}

void stopPresenter() {
    PresenterSlot& s = slot();
    std::lock_guard<std::mutex> g(s.mutex);
    // triedFromEnvironment stays set, so once stopped, current() does not restart a presenter from
    // the environment.
    s.running = nullptr;
    s.owned.reset();
}

}  // namespace platform::user32

namespace platform::testing {

bool startPresenter(const std::string& display) { return user32::startPresenter(display); }
void stopPresenter() { user32::stopPresenter(); }

void flushPresenter() {
    // Each testing hook below does nothing, or returns 0, when no presenter runs.
    if (auto* p = user32::presenter()) p->flush();
}

unsigned long presentedWindow(HWND hwnd) {
    auto* p = user32::presenter();
    return p ? p->xWindowOf(hwnd) : 0;
}

unsigned long presentedTrayIcon(HWND owner, UINT id) {
    auto* p = user32::presenter();
    return p ? p->xTrayWindowOf(owner, id) : 0;
}

unsigned long presentedPopupMenu() {
    auto* p = user32::presenter();
    return p ? p->xPopupWindow() : 0;
}


unsigned long presenterRequests() {
    auto* p = user32::presenter();
    return p ? p->requestCount() : 0;
}

}  // namespace platform::testing
