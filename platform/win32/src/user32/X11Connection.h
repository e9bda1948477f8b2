#pragma once
// The presenter's connection to the X server and what every part of it does with the connection:
// name and class a window, ask for its activation, make a client-side image. All of it runs on
// the presenter's thread, which alone talks to the server; the wake pipe is the one piece other
// threads touch.
// X errors never end the program: a request on a window destroyed from outside fails quietly,
// any other error is reported on standard error, and a connection that breaks (the server went
// away) is only noted, for the presenter to end the program the way it would end by itself.
#include <windows.h>

#include "user32/Presenter.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform::user32 {

// Wakes the presenter's thread; shared with the surfaces' damage listeners, which may still
// call it while the presenter goes away.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    void wake();
    void drain();
    int fd() const { return fds_[0]; }

private:
    int fds_[2];
};

struct tAtoms {
    Atom deleteWindow, protocols, netName, utf8, netActive, trayManager, trayOpcode, xembedInfo, netIcon,
        windowManager, supportingCheck;
    Atom manager;  // the MANAGER message of a client that took a manager selection (ICCCM)
    Atom wmState;
};

class X11Connection {
public:
    X11Connection(Display* display, bool shm);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    int screen() const { return screen_; }
    ::Window root() const;
    // Whether the windows' images go through shared memory: the server offers it, and has
    // attached every segment asked so far.
    bool shm() const { return shm_; }
    // Has the server attach the segment; false when it cannot, said once on standard error and
    // in the log, and shared memory is not asked for again.
    bool attachShared(XShmSegmentInfo& shm);
    const tAtoms& atoms() const { return atoms_; }
    // The screen's size as the server last said it; any thread may ask.
    SIZE screenSize() const { return screenSize_.load(); }
    // Whether the event is the root window's new size (the screen resized); the size is then
    // taken.
    bool screenResized(const XEvent& e);

    // WM_CLASS: the program's name and the class given.
    void setClass(::Window xwin, std::string cls);
    // _NET_WM_NAME in UTF-8 and WM_NAME in Latin-1.
    void nameWindow(::Window xwin, const std::u16string& title);
    // Whether a window manager runs on the screen, by any of its signs.
    bool hasWindowManager() const;
    // The window a window's _NET_SUPPORTING_WM_CHECK names.
    ::Window checkWindowOf(::Window xwin) const;
    // The state a window manager gave the window in its WM_STATE (IconicState, say); -1: none.
    long wmStateOf(::Window xwin) const;
    // Asks the window manager to activate the window (EWMH _NET_ACTIVE_WINDOW): as an application
    // does, with the time of the user's last input to the program, so that a manager that keeps a
    // window the user works in from losing the focus to another is asked honestly; or, for
    // another program, as a task bar does, at the time of the request.
    void askActivation(::Window xwin, eForegroundAsker asker);
    // Notes the time of the user's input the event is (a key or a button on a window of the
    // program); other events change nothing.
    void noteUserInput(const XEvent& e);
    // The pointer button the event tells was pressed anywhere on the display (the XKB state the
    // connection asked for tells of every press, whichever window takes it, the wheel's too);
    // 0 when it is no such press.
    unsigned buttonPressedAnywhere(const XEvent& e) const;
    // The root's child the pointer is over (a window manager's frame, or a window of its own);
    // None over no window at all (the bare desktop, the root itself), or on another screen.
    ::Window topLevelUnderPointer() const;
    // The root's child that holds the window (its frame where a window manager framed it); None
    // when the window is gone.
    ::Window topLevelOf(::Window xwin) const;
    // Fixes the window's size for the window manager; flags adds further size hints.
    void fixSize(::Window xwin, int width, int height, long flags);
    // A client-side image of 0x00RRGGBB pixels, zeroed.
    XImage* plainImage(int width, int height);
    const std::string& program() const { return program_; }
    // The connection broke; every request since has been dropped.
    bool lost() const { return lost_.load(); }
    const std::string& name() const { return name_; }
    // Closes the connection (once); the presenter's thread closes one that broke itself, as the
    // only thread that can.
    void close();

private:
    static void onLost(Display* display, void* self);
    // The X server's time now, read from the event of a change to a property of a window of the
    // connection's own.
    Time serverTime();
    Display* display_;
    bool shm_;
    int screen_;
    tAtoms atoms_{};
    std::string program_;
    std::atomic<SIZE> screenSize_{};
    std::string name_;
    std::atomic<bool> lost_{false};
    Time userTime_ = CurrentTime;  // of the user's last input to the program; none yet
    ::Window clock_ = 0;  // the window whose property changes tell the server's time
    Atom clockAtom_ = None;
    int xkbEvent_ = -1;  // the XKB extension's event code; -1 without it
};

// Fills r (clipped to width x height) of the image with the colour.
void fillPixels(XImage* image, int width, int height, RECT r, std::uint32_t color);

}  // namespace platform::user32
