#pragma once
// The menu loop on the display: runs on the thread of the window that owns the menu, keeps the
// state of the open menus, sends the owner what Win32 sends while a menu is open
// (WM_INITMENUPOPUP before each menu opens, unless TPM_NONOTIFY) and asks the presenter to show
// them. Keys come from the thread's queue, typed and posted alike; the pointer comes back from the
// presenter's thread through an inbox. EndMenu, or WM_CANCELMODE to the owner, ends the loop.
#include "user32/Presenter.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::user32 {

class MenuTracker {
public:
    MenuTracker(Presenter& presenter, HWND owner);
    MenuTracker(const MenuTracker&) = delete;
    MenuTracker& operator=(const MenuTracker&) = delete;

    // TrackPopupMenu's loop: the menu opens at the point by the TPM_* alignment; its first
    // WM_INITMENUPOPUP is the caller's. The command chosen, or 0.
    UINT trackPopup(HMENU menu, UINT flags, POINT at);
    // The menu bar's loop, begun by a click on the bar at a point of the screen. The command
    // chosen, or 0.
    UINT trackBarFromClick(POINT at);
    // The menu bar's loop from the keyboard: Alt with the item's mnemonic opens that menu; 0
    // (Alt or F10 alone) selects the bar. The command chosen, or 0.
    UINT trackBarFromKey(char16_t mnemonic);

    // Ends the calling thread's menu loop (owner null: whatever its owner) with nothing chosen.
    static void endLoop(HWND owner);

private:
    struct tOpen {
        HMENU menu = nullptr;
        std::vector<UINT> ids;
        std::vector<HMENU> subs;
        tMenuLevel view;
    };
    struct tInbox {
        std::mutex mutex;
        std::deque<tMenuInput> inputs;
    };
    enum class eHot { None, First };

    bool beginBar();
    UINT run();
    void takeInbox();
    bool takeMessage(std::optional<WPARAM>& quit);
    void takeKeyMessage(MSG& msg);
    void present();
    void finish(UINT command);

    bool openLevel(HMENU menu, WORD position, POINT at, UINT flags, eHot hot, bool initialise);
    void openSubMenu(size_t level, int row, eHot hot);
    void openBarItem(int item, eHot hot);
    void closeFrom(size_t level);

    void handle(const tMenuInput& in);
    void move(POINT at);
    void press(POINT at);
    void release(POINT at);
    // True when the key meant something to the menus (it types no character then).
    bool key(UINT vk, char16_t ch);
    void stepBar(int step);
    void enterRow(size_t level, int row, eHot hot);

    int barItemAt(POINT at) const;
    int levelAt(POINT at) const;
    static bool choosable(const tMenuRow& row) { return !row.separator && row.enabled && !row.subMenu; }
    static int nextRow(const tMenuLevel& level, int from, int step);

    Presenter& presenter_;
    HWND owner_;
    UINT flags_ = 0;  // TrackPopupMenu's TPM_* flags
    HMENU bar_ = nullptr;  // the window's menu bar; null for a pop-up menu of its own
    std::vector<tMenuBarItem> barItems_;
    std::vector<HMENU> barSubs_;
    std::vector<UINT> barIds_;
    std::vector<RECT> barRects_;  // on the screen
    int barHot_ = -1;
    std::vector<tOpen> open_;
    POINT pointer_{};  // where the pointer was last reported, on the screen
    std::optional<tMenuPicture> presented_;  // what the presenter was last asked to show
    bool done_ = false;
    UINT chosen_ = 0;
    std::shared_ptr<tInbox> inbox_ = std::make_shared<tInbox>();
};

// What DefWindowProc does with SC_MOUSEMENU and SC_KEYMENU: runs the window's menu bar on the
// display and posts the chosen command. Without a display it does nothing.
void trackMenuBar(HWND hwnd, WPARAM command, LPARAM lParam);

}  // namespace platform::user32
