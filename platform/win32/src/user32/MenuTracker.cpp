// The menu loop on the display: the open menus' state, the owner's messages, the user's input.
#include "user32/MenuTracker.h"

#include "user32/MenuLayout.h"
#include "user32/UserState.h"

#include <chrono>
#include <thread>
#include <utility>

namespace platform::user32 {
namespace {

bool isAltKey(UINT vk) { return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU || vk == VK_F10; }

// The calling thread's running loop, which EndMenu and WM_CANCELMODE end.
struct tRunning {
    HWND owner = nullptr;
    bool ended = false;
};
thread_local tRunning* running = nullptr;

// Registers the loop for its thread and sends the keys typed meanwhile to its owner's queue.
class RunningScope {
public:
    explicit RunningScope(HWND owner) : outer_(running), outerOwner_(exchangeOwner(owner)) {
        loop_.owner = owner;
        running = &loop_;
    }
    ~RunningScope() {
        running = outer_;
        exchangeOwner(outerOwner_);
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
    bool ended() const { return loop_.ended; }

private:
    static HWND exchangeOwner(HWND owner) {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        return std::exchange(state().menuLoopOwner, owner);
    }
    tRunning loop_;
    tRunning* outer_;
    HWND outerOwner_;
};

// Pointer motion that changes nothing sends the presenter nothing.
bool samePicture(const tMenuPicture& a, const tMenuPicture& b) {
    if (a.bar != b.bar || a.barHot != b.barHot || a.levels.size() != b.levels.size()) return false;
    for (size_t i = 0; i < a.levels.size(); ++i) {
        const tMenuLevel& x = a.levels[i];
        const tMenuLevel& y = b.levels[i];
        if (x.at.x != y.at.x || x.at.y != y.at.y || x.hot != y.hot || x.rows.size() != y.rows.size()) return false;
    }
    return true;
}

}  // namespace

MenuTracker::MenuTracker(Presenter& presenter, HWND owner) : presenter_(presenter), owner_(owner) {
    GetCursorPos(&pointer_);
}

UINT MenuTracker::trackPopup(HMENU menu, UINT flags, POINT at) {
    flags_ = flags;
    if (!openLevel(menu, 0, at, flags, eHot::None, false)) return 0;
    return run();
}

void MenuTracker::endLoop(HWND owner) {
    if (running && (!owner || running->owner == owner)) running->ended = true;
}

UINT MenuTracker::trackBarFromClick(POINT at) {
    if (!beginBar()) return 0;
    const int item = barItemAt(at);
    if (item < 0 || !barItems_[static_cast<size_t>(item)].enabled) return 0;
    send(owner_, WM_ENTERMENULOOP, FALSE, 0);
    send(owner_, WM_INITMENU, reinterpret_cast<WPARAM>(bar_), 0);
    barHot_ = item;
    openBarItem(item, eHot::None);
    const UINT chosen = run();
    if (findWindow(owner_)) send(owner_, WM_EXITMENULOOP, FALSE, 0);
    return chosen;
}

UINT MenuTracker::trackBarFromKey(char16_t mnemonic) {
    if (!beginBar()) return 0;
    int item = 0;
    if (mnemonic) {
        item = -1;
        for (size_t i = 0; i < barItems_.size() && item < 0; ++i)
            if (barItems_[i].enabled && mnemonicOf(barItems_[i].text) == lowerCase(mnemonic)) item = static_cast<int>(i);
        if (item < 0) return 0;  // no item answers that key: no loop
    }
    send(owner_, WM_ENTERMENULOOP, FALSE, 0);
    send(owner_, WM_INITMENU, reinterpret_cast<WPARAM>(bar_), 0);
    barHot_ = item;
    if (mnemonic) openBarItem(item, eHot::First);
    const UINT chosen = run();
    if (findWindow(owner_)) send(owner_, WM_EXITMENULOOP, FALSE, 0);
    return chosen;
}

// The bar's items and where they are on the screen, from the window's menu now.
bool MenuTracker::beginBar() {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = findWindow(owner_);
    Menu* m = w && !(w->style & WS_CHILD) && w->visible ? findMenu(w->menu) : nullptr;
    if (!m || m->items.empty()) return false;
    bar_ = w->menu;
    for (const MenuItem& it : m->items) {
        barItems_.push_back(tMenuBarItem{menuText(it.text), !(it.state & (MF_GRAYED | MF_DISABLED))});
        barSubs_.push_back(it.subMenu);
        barIds_.push_back(it.id);
    }
    barRects_ = menuBarItemRects(barItems_);
    for (RECT& r : barRects_)
        r = RECT{r.left + w->client.left, r.top + w->client.top - kMenuBarHeight, r.right + w->client.left,
                 r.bottom + w->client.top - kMenuBarHeight};
    return true;
}

UINT MenuTracker::run() {
    RunningScope scope(owner_);
    std::optional<WPARAM> quit;
    present();
    for (;;) {
        takeInbox();
        const bool took = !done_ && !scope.ended() && takeMessage(quit);
        if (scope.ended()) finish(0);
        // The window went, or the display: the loop ends.
        if (!findWindow(owner_) || presenter() != &presenter_) done_ = true;
        if (done_) break;
        if (!took) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The menus are off the display when the loop returns, so nobody finds one that is going.
    if (presenter() == &presenter_) {
        presenter_.showMenus(tMenuPicture{}, nullptr);
        presenter_.flush();
    }
    // A WM_QUIT met meanwhile is for the loop outside.
    if (quit) PostQuitMessage(static_cast<int>(*quit));
    return chosen_;
}

// What the pointer did on the display.
void MenuTracker::takeInbox() {
    for (;;) {
        tMenuInput in;
        {
            std::lock_guard<std::mutex> g(inbox_->mutex);
            if (done_ || inbox_->inputs.empty()) return;
            in = inbox_->inputs.front();
            inbox_->inputs.pop_front();
        }
        handle(in);
    }
}

// The thread's next message, if any: a key is the menus', anything else is dispatched as usual.
bool MenuTracker::takeMessage(std::optional<WPARAM>& quit) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        quit = msg.wParam;  // the loop ends, and posts it again for the loop outside
        finish(0);
    } else if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        takeKeyMessage(msg);
        present();
    } else {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// A key the menus do not use is translated, so that its character comes as WM_CHAR and may
// choose an item by its underlined letter. Releases change nothing.
void MenuTracker::takeKeyMessage(MSG& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!key(static_cast<UINT>(msg.wParam), 0)) TranslateMessage(&msg);
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        if (msg.wParam > u' ') key(0, lowerCase(static_cast<char16_t>(msg.wParam)));
        break;
    }
}

void MenuTracker::present() {
    if (done_) return;
    tMenuPicture picture;
    picture.bar = bar_ ? owner_ : nullptr;
    picture.barHot = barHot_;
    for (const tOpen& o : open_) picture.levels.push_back(o.view);
    if (presented_ && samePicture(picture, *presented_)) return;
    presented_ = picture;
    std::shared_ptr<tInbox> inbox = inbox_;
    presenter_.showMenus(std::move(picture), [inbox](const tMenuInput& in) {
        std::lock_guard<std::mutex> g(inbox->mutex);
        inbox->inputs.push_back(in);
    });
}

void MenuTracker::finish(UINT command) {
    done_ = true;
    chosen_ = command;
}

// Sends WM_INITMENUPOPUP first, so the owner may check or grey items, then takes the rows.
bool MenuTracker::openLevel(HMENU menu, WORD position, POINT at, UINT flags, eHot hot, bool initialise) {
    if (initialise && !(flags_ & TPM_NONOTIFY))
        send(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, FALSE));
    tOpen open;
    std::vector<tMenuRow> rows;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        Menu* m = findWindow(owner_) ? findMenu(menu) : nullptr;
        if (!m) return false;
        open.menu = menu;
        for (const MenuItem& it : m->items) {
            tMenuRow row;
            row.separator = (it.type & MFT_SEPARATOR) != 0;
            if (!row.separator) row.text = menuText(it.text);
            row.enabled = !(it.state & (MF_GRAYED | MF_DISABLED));
            row.checked = (it.state & MF_CHECKED) != 0;
            row.subMenu = it.subMenu != nullptr;
            row.defaultItem = (it.state & MFS_DEFAULT) != 0;
            rows.push_back(std::move(row));
            open.ids.push_back(it.id);
            open.subs.push_back(it.subMenu);
        }
    }
    open.view = layoutMenu(std::move(rows));
    placeMenu(open.view, at, flags, presenter_.screenSize());
    if (hot == eHot::First) open.view.hot = nextRow(open.view, -1, 1);
    open_.push_back(std::move(open));
    return true;
}

// A sub-menu opens beside its row, on the right unless there is no room there.
void MenuTracker::openSubMenu(size_t level, int row, eHot hot) {
    closeFrom(level + 1);
    const tMenuLevel& parent = open_[level].view;
    const HMENU sub = open_[level].subs[static_cast<size_t>(row)];
    POINT at{parent.at.x + parent.width - 3, parent.at.y + parent.tops[static_cast<size_t>(row)] - 1};
    if (!openLevel(sub, static_cast<WORD>(row), at, 0, hot, true)) return;
    tMenuLevel& opened = open_.back().view;
    if (at.x + opened.width > presenter_.screenSize().cx) {
        const POINT left{parent.at.x - opened.width + 3, opened.at.y};
        placeMenu(opened, left, 0, presenter_.screenSize());
    }
}

void MenuTracker::openBarItem(int item, eHot hot) {
    closeFrom(0);
    const size_t i = static_cast<size_t>(item);
    if (!barSubs_[i] || !barItems_[i].enabled) return;
    const RECT& r = barRects_[i];
    openLevel(barSubs_[i], static_cast<WORD>(item), POINT{r.left, r.bottom}, 0, hot, true);
}

void MenuTracker::closeFrom(size_t level) {
    if (level < open_.size()) open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(level), open_.end());
}

// A report of the pointer where it already was (a display replaying its position) is no
// movement: the row the keyboard lit stays lit, as it does in Win32 until the mouse moves.
void MenuTracker::handle(const tMenuInput& in) {
    const bool moved = in.at.x != pointer_.x || in.at.y != pointer_.y;
    pointer_ = in.at;
    switch (in.kind) {
    case tMenuInput::eKind::Move:
        if (moved) move(in.at);
        break;
    case tMenuInput::eKind::Press: press(in.at); break;
    case tMenuInput::eKind::Release: release(in.at); break;
    }
    present();
}

int MenuTracker::barItemAt(POINT at) const {
    for (size_t i = 0; i < barRects_.size(); ++i) {
        const RECT& r = barRects_[i];
        if (at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom) return static_cast<int>(i);
    }
    return -1;
}

// The deepest open menu under the point; -1 when none is.
int MenuTracker::levelAt(POINT at) const {
    for (size_t i = open_.size(); i-- > 0;)
        if (insideMenu(open_[i].view, at)) return static_cast<int>(i);
    return -1;
}

int MenuTracker::nextRow(const tMenuLevel& level, int from, int step) {
    const int n = static_cast<int>(level.rows.size());
    int row = from;
    for (int i = 0; i < n; ++i) {
        row = row < 0 ? (step > 0 ? 0 : n - 1) : (row + step + n) % n;
        const tMenuRow& r = level.rows[static_cast<size_t>(row)];
        if (!r.separator && r.enabled) return row;
    }
    return -1;
}

// Lights the row; a sub-menu's row opens it, any other closes what was open beyond its menu.
void MenuTracker::enterRow(size_t level, int row, eHot hot) {
    tMenuLevel& view = open_[level].view;
    const bool usable = row >= 0 && !view.rows[static_cast<size_t>(row)].separator && view.rows[static_cast<size_t>(row)].enabled;
    if (!usable) row = -1;
    const bool sameRow = view.hot == row;
    view.hot = row;
    if (sameRow && open_.size() > level + 1) return;  // its sub-menu is open already
    closeFrom(level + 1);
    if (row >= 0 && view.rows[static_cast<size_t>(row)].subMenu) openSubMenu(level, row, hot);
}

void MenuTracker::move(POINT at) {
    const int level = levelAt(at);
    if (level >= 0) {
        enterRow(static_cast<size_t>(level), menuRowAt(open_[static_cast<size_t>(level)].view, at), eHot::None);
        return;
    }
    const int item = barItemAt(at);
    if (item < 0 || item == barHot_) return;
    // Along the bar an open menu follows the pointer; a selected bar only lights the item.
    const bool wasOpen = !open_.empty();
    barHot_ = item;
    if (wasOpen) openBarItem(item, eHot::None);
}

void MenuTracker::press(POINT at) {
    if (levelAt(at) >= 0) return;
    const int item = barItemAt(at);
    if (item < 0) {
        finish(0);  // a press anywhere else dismisses the menus
        return;
    }
    if (item == barHot_ && !open_.empty()) {
        finish(0);  // the open item again closes it
        return;
    }
    barHot_ = item;
    openBarItem(item, eHot::None);
}

// A release chooses the row under it; elsewhere (the press that opened the menu) it does nothing.
void MenuTracker::release(POINT at) {
    const int level = levelAt(at);
    if (level < 0) {
        const int item = barItemAt(at);
        if (item >= 0 && item == barHot_ && !barSubs_[static_cast<size_t>(item)] && barItems_[static_cast<size_t>(item)].enabled)
            finish(barIds_[static_cast<size_t>(item)]);
        return;
    }
    const tOpen& open = open_[static_cast<size_t>(level)];
    const int row = menuRowAt(open.view, at);
    if (row >= 0 && choosable(open.view.rows[static_cast<size_t>(row)])) finish(open.ids[static_cast<size_t>(row)]);
}

void MenuTracker::stepBar(int step) {
    const int n = static_cast<int>(barItems_.size());
    int item = barHot_;
    for (int i = 0; i < n; ++i) {
        item = (item + step + n) % n;
        if (barItems_[static_cast<size_t>(item)].enabled) break;
    }
    const bool wasOpen = !open_.empty();
    barHot_ = item;
    if (wasOpen) openBarItem(item, eHot::First);
}

bool MenuTracker::key(UINT vk, char16_t ch) {
    const bool bar = bar_ != nullptr;
    if (open_.empty()) {
        // The bar is selected and no menu open.
        switch (vk) {
        case VK_LEFT: stepBar(-1); return true;
        case VK_RIGHT: stepBar(1); return true;
        case VK_DOWN: case VK_UP: case VK_RETURN: openBarItem(barHot_, eHot::First); return true;
        case VK_ESCAPE: finish(0); return true;
        }
        if (isAltKey(vk)) {
            finish(0);
            return true;
        }
        for (size_t i = 0; ch && i < barItems_.size(); ++i)
            if (barItems_[i].enabled && mnemonicOf(barItems_[i].text) == ch) {
                barHot_ = static_cast<int>(i);
                openBarItem(barHot_, eHot::First);
                return true;
            }
        return false;
    }
    const size_t deepest = open_.size() - 1;
    tOpen& open = open_[deepest];
    const int hot = open.view.hot;
    switch (vk) {
    case VK_DOWN: open.view.hot = nextRow(open.view, hot, 1); return true;
    case VK_UP: open.view.hot = nextRow(open.view, hot, -1); return true;
    // From nothing, a step forward lands on the first usable row and one back on the last.
    case VK_HOME: open.view.hot = nextRow(open.view, -1, 1); return true;
    case VK_END: open.view.hot = nextRow(open.view, -1, -1); return true;
    case VK_RIGHT:
        if (hot >= 0 && open.view.rows[static_cast<size_t>(hot)].subMenu) openSubMenu(deepest, hot, eHot::First);
        else if (bar) stepBar(1);
        return true;
    case VK_LEFT:
        if (deepest > 0) closeFrom(deepest);
        else if (bar) stepBar(-1);
        return true;
    case VK_ESCAPE:
        // Escape closes one menu; in the bar, closing the last leaves the bar selected.
        if (deepest > 0 || bar) closeFrom(deepest);
        else finish(0);
        return true;
    case VK_RETURN:
        if (hot < 0) return true;
        if (open.view.rows[static_cast<size_t>(hot)].subMenu) openSubMenu(deepest, hot, eHot::First);
        else finish(open.ids[static_cast<size_t>(hot)]);
        return true;
    }
    if (isAltKey(vk)) {
        finish(0);
        return true;
    }
    if (!ch) return false;
    for (size_t i = 0; i < open.view.rows.size(); ++i) {
        const tMenuRow& row = open.view.rows[i];
        if (row.separator || !row.enabled || mnemonicOf(row.text) != ch) continue;
        open.view.hot = static_cast<int>(i);
        if (row.subMenu) openSubMenu(deepest, static_cast<int>(i), eHot::First);
        else finish(open.ids[i]);
        return true;
    }
    return false;
}

void trackMenuBar(HWND hwnd, WPARAM command, LPARAM lParam) {
    Presenter* p = presenter();
    if (!p) return;
    MenuTracker tracker(*p, hwnd);
    const UINT chosen = (command & 0xFFF0) == SC_MOUSEMENU
                            ? tracker.trackBarFromClick(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))})
                            : tracker.trackBarFromKey(static_cast<char16_t>(lParam));
    if (chosen && findWindow(hwnd)) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

}  // namespace platform::user32
