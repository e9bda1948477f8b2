#pragma once
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A system tray on a connection of its own, as a desktop's panel has: it takes the tray's
// selection and says so on the root, takes in the icons that ask to be docked (a slot each in its
// window, which keeps them should it end), and ends as a killed one does, its connection closed.
class SystemTray {
public:
    explicit SystemTray(const std::string& name) : d_(XOpenDisplay(name.c_str())) {
        const ::Window root = DefaultRootWindow(d_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;  // a panel of its own kind, framed by no manager
        window_ = XCreateWindow(d_, root, 400, 0, 200, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &attributes);
        XMapWindow(d_, window_);
        const Atom selection = XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(d_, selection, window_, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = root;
        e.xclient.message_type = XInternAtom(d_, "MANAGER", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = static_cast<long>(selection);
        e.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(d_, root, False, StructureNotifyMask, &e);
        XSync(d_, False);
    }
    ~SystemTray() { end(); }
    SystemTray(const SystemTray&) = delete;
    SystemTray& operator=(const SystemTray&) = delete;

    // Takes in the icons that ask, for up to 2 s, until the icon the test names (read anew
    // each time: it may get a new window) is among them; whether it is.
    template <class Icon>
    bool takesIn(Icon icon) {
        const Atom opcode = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type != ClientMessage || e.xclient.message_type != opcode || e.xclient.data.l[1] != 0) continue;
                const ::Window w = static_cast<::Window>(e.xclient.data.l[2]);
                XAddToSaveSet(d_, w);
                XReparentWindow(d_, w, window_, 32 * static_cast<int>(docked_.size()), 0);
                XMapWindow(d_, w);
                XSync(d_, False);
                docked_.push_back(w);
            }
            if (std::count(docked_.begin(), docked_.end(), static_cast<::Window>(icon()))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    ::Window window() const { return window_; }
    // The tray killed: the server hands the icons it held back to the root, mapped.
    void end() {
        if (d_) XCloseDisplay(d_);
        d_ = nullptr;
    }

private:
    Display* d_;
    ::Window window_ = 0;
    std::vector<::Window> docked_;
};
