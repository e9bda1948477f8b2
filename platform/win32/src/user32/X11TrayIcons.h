#pragma once
// Notification-area icons on the display: a small window each, docked in the desktop's system
// tray when it has one (XEmbed), else a top-level window of its own titled with the tip; its
// clicks go to the icon's owner as the shell reports them. The icons follow the tray's selection
// owner: a tray that comes later (it announces itself) takes them in, and when the tray goes each
// gets a window of its own again. Runs on the presenter's thread, but for xWindowOf, which any
// thread may ask.
#include "user32/Presenter.h"
#include "user32/X11Connection.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace platform::user32 {

class X11TrayIcons {
public:
    explicit X11TrayIcons(X11Connection& x) : x_(x) {}
    ~X11TrayIcons();

    // Shows or changes the icon (remove: it went); true when something was sent.
    bool apply(tTrayView view, bool remove);
    // Expose and clicks on an icon; false: the event is not an icon's.
    bool handle(XEvent& e, bool& sent);
    // Puts the icons that no tray holds in the corner of the screen's new size; true when one
    // was moved.
    bool followScreen();
    // A tray that came (its MANAGER message on the root) or went (its window destroyed): every
    // icon gets a window made for the tray now there, or for none. True when one did. The event
    // is left to the other parts all the same.
    bool followTray(const XEvent& e);
    // The window manager ended: the icons of their own are put in the corner and shown again,
    // as the moves and mappings asked of a manager that was ending may never have been done.
    // True when there was one.
    bool managerEnded();
    // An icon asked of a tray that has not taken it in after kDockWait (a tray going away as it
    // was asked, or one that never answers) gets a window of its own; true when one did.
    bool standAloneUndocked();
    // How long until an icon waiting for its tray is due to stand alone; -1: none waits.
    int msUntilUndockedDue() const;
    unsigned long xWindowOf(HWND owner, UINT id);
    // Lets go of every icon's X window.
    void dropAll();

private:
    using tKey = std::pair<HWND, UINT>;
    struct tShownIcon {
        tTrayView view;
        ::Window xwin = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
        int width = kTraySize, height = kTraySize;  // the window's, as the tray made it
        bool standAlone = false;  // no tray docked it: it keeps to the screen's corner itself
        // Asked of a tray that has not taken it in yet (reparented it), since dockAsked.
        bool awaitingDock = false;
        std::chrono::steady_clock::time_point dockAsked{};
        unsigned lastPress = 0;  // the button of the last press that may begin a double click
        Time lastPressTime = 0;
    };

    void create(tShownIcon& t, const tTrayView& view, bool trayless = false);
    ::Window tray();
    void watchTray();
    void dock(::Window xwin, ::Window manager);
    void standAlone(::Window xwin);
    void toCorner(::Window xwin);
    std::vector<RECT> otherIcons(::Window self, ::Window under, int top, int depth);
    void destroy(tShownIcon& t);
    void draw(tShownIcon& t);
    void put(tShownIcon& t);
    bool resize(tShownIcon& t, int width, int height);
    static std::uint32_t pixelAt(const tShownIcon& t, int x, int y);
    void click(tShownIcon& t, XEvent& e);
    void mappedNoMore(tShownIcon& t);
    void remake(tShownIcon& t, bool trayless = false);

    X11Connection& x_;
    std::map<tKey, tShownIcon> icons_;
    std::map<::Window, tKey> byX_;
    // The tray's selection owner as last looked up, whose end is watched (None: no tray);
    // trayKnown: looked up since the first icon.
    ::Window tray_ = None;
    bool trayKnown_ = false;
    std::mutex mutex_;  // xIds_, which other threads read
    std::map<tKey, unsigned long> xIds_;
};

}  // namespace platform::user32
