// The X11 presenter: one X window per visible top-level window, showing its client area composed
// from the surfaces of the window and its children. A thread of its own owns the connection: it
// applies the snapshots the window manager sends, sends the surfaces' damage (X11Windows), shows
// the chrome the stand-in draws itself (X11Menus, X11Captions) and the tray icons
// (X11TrayIcons), and turns X events into the stand-in's input (X11Input). Between changes it
// sends nothing. This file holds the thread, the queues the other threads fill, and the routing
// of X events to the part that owns their window.
// When the connection breaks (the X server went away) the presenter reports it on standard error
// and raises SIGHUP, as a session that hangs up does, for the program to end the way it ends by
// itself; from then on it drops what it is told.
// With ZT_PRESENT_PNG=<file> it also keeps that file a picture of the last top-level window it
// changed, for a display nobody looks at (a virtual one).
#include "user32/MessageBoxWindow.h"
#include "user32/Presenter.h"
#include "user32/PresenterLog.h"
#include "user32/X11Captions.h"
#include "user32/X11Connection.h"
#include "user32/X11Focus.h"
#include "user32/X11Input.h"
#include "user32/X11Menus.h"
#include "user32/X11TrayIcons.h"
#include "user32/X11Windows.h"

#include <X11/extensions/XShm.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace platform::user32 {
namespace {

class X11Presenter final : public Presenter {
public:
    X11Presenter(Display* display, bool shm) : x_(display, shm) {
        if (const char* png = std::getenv("ZT_PRESENT_PNG")) picturePath_ = png;
        thread_ = std::thread([this] { run(); });
    }

    ~X11Presenter() override {
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
            destroying_ = true;
        }
        idle_.notify_all();
        wake_->wake();
        thread_.join();
        // The parts close what they show as they go: menus, windows, tray icons, and
        // the connection last.
    }

    void update(tWindowView view) override {
        const HWND hwnd = view.hwnd;
        enqueue(ops_, tOp{hwnd, std::move(view), false});
    }
    void remove(HWND hwnd) override { enqueue(ops_, tOp{hwnd, {}, true}); }
    void bringForward(HWND hwnd, eForegroundAsker asker) override {
        enqueue(ops_, tOp{hwnd, {}, false, true, asker});
    }
    void updateTray(tTrayView view) override { enqueue(trayOps_, tTrayOp{std::move(view), false}); }
    void removeTray(HWND owner, UINT id) override { enqueue(trayOps_, tTrayOp{tTrayView{owner, id, {}, {}}, true}); }
    void showMenus(tMenuPicture picture, std::function<void(const tMenuInput&)> input) override {
        enqueue(menuOps_, tMenuOp{std::move(picture), std::move(input)});
    }

    SIZE screenSize() override { return x_.screenSize(); }
    unsigned long xPopupWindow() override { return menus_.popupWindow(); }
    unsigned long xTrayWindowOf(HWND owner, UINT id) override { return trays_.xWindowOf(owner, id); }
    unsigned long xWindowOf(HWND hwnd) override { return windows_.xWindowOf(hwnd); }
    unsigned long requestCount() override { return requests_.load(); }
    std::string displayName() override { return x_.name(); }

    void flush() override {
        std::unique_lock<std::mutex> g(mutex_);
        const std::uint64_t ticket = ++asked_;
        wake_->wake();
        idle_.wait(g, [&] { return done_ >= ticket || stop_; });
    }

private:
    struct tOp {
        HWND hwnd;
        tWindowView view;
        bool remove;
        bool forward = false;  // not a snapshot: the window was asked to the front, by asker
        eForegroundAsker asker = eForegroundAsker::Program;
    };
    struct tTrayOp {
        tTrayView view;
        bool remove;
    };
    struct tMenuOp {
        tMenuPicture picture;
        std::function<void(const tMenuInput&)> input;
    };

    // False when the presenter has stopped: the operation is dropped.
    template <typename T>
    bool enqueue(std::vector<T>& queue, T op) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stop_) return false;
            queue.push_back(std::move(op));
        }
        wake_->wake();
        return true;
    }

    void run() {
        Display* d = x_.display();
        const int xfd = ConnectionNumber(d);
        for (;;) {
            if (x_.lost()) {
                connectionLost();
                idleUntilDestroyed();
                break;
            }
            std::vector<tOp> ops;
            std::vector<tTrayOp> trayOps;
            std::vector<tMenuOp> menuOps;
            std::uint64_t asked;
            bool flushAsked;
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (stop_) break;
                ops.swap(ops_);
                trayOps.swap(trayOps_);
                menuOps.swap(menuOps_);
                asked = asked_;
                flushAsked = asked_ != done_;
            }
            wake_->drain();
            bool sent = false;
            for (tOp& op : ops) {
                if (op.forward)
                    windows_.bringForward(op.hwnd, op.asker);
                else
                    sent |= windows_.apply(op.hwnd, std::move(op.view), op.remove) && noteChanged(op.hwnd);
            }
            for (tTrayOp& op : trayOps) {
                captions_.watch();  // the icons, too, follow the manager's end
                sent |= trays_.apply(std::move(op.view), op.remove);
            }
            for (tMenuOp& op : menuOps) {
                menus_.show(std::move(op.picture), std::move(op.input));
                sent = true;
            }
            // A bar lit or cleared changes the window's picture as its own drawing does.
            for (HWND hwnd : menus_.takeRedrawnBars()) noteChanged(hwnd);
            while (XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                sent |= handle(event);
            }
            sent |= trays_.standAloneUndocked();
            std::vector<HWND> changed;
            if (windows_.presentDamage(changed)) {
                for (HWND hwnd : changed) noteChanged(hwnd);
                sent = true;
            }
            // A picture in shared memory must have reached the server before the image is drawn
            // into again, and a flush leaves nothing in flight; else the requests only go out, as
            // a round trip to a display far away takes long.
            if (sent && (x_.shm() || flushAsked))
                XSync(d, False);
            else if (sent)
                XFlush(d);
            // What the server answered meanwhile (the Expose of a window just mapped, say) is
            // handled before a flush counts as done, so that a flush leaves nothing in flight.
            if (sent && XPending(d)) continue;
            if (pictureDue_) {
                pictureDue_ = false;
                writePicture();
            }
            requests_ = NextRequest(d) - 1;
            {
                std::lock_guard<std::mutex> g(mutex_);
                done_ = asked;
            }
            idle_.notify_all();
            {
                std::lock_guard<std::mutex> g(mutex_);
                if (!ops_.empty() || !trayOps_.empty() || !menuOps_.empty() || asked_ != asked || stop_)
                    continue;
            }
            if (XPending(d) || x_.lost()) continue;
            pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_->fd(), POLLIN, 0}};
            ::poll(fds, 2, trays_.msUntilUndockedDue());
        }
        idle_.notify_all();
    }

    // Nothing can be shown any more: a message box nobody can answer ends its loop, and the
    // program is asked to end.
    void connectionLost() {
        presenterReport("the connection to the X display " + x_.name() + " was lost");
        {
            std::lock_guard<std::mutex> g(mutex_);
            stop_ = true;
        }
        idle_.notify_all();  // a flush waiting meanwhile waits for nothing more
        // Let go of everything now, on this thread, the only one that still can, and before the
        // program hears of it: told, it may end at once, and Xlib must not be inside a close of
        // the connection while the process exits.
        menus_.close();
        windows_.dropAll();
        trays_.dropAll();
        x_.close();
        endMessageBoxesOfLostDisplay();
        ::kill(::getpid(), SIGHUP);
    }

    // The thread stays until the presenter goes, as it does while the connection lives: a
    // program that never destroys its presenter then ends with the thread still there rather
    // than finished and never joined.
    void idleUntilDestroyed() {
        std::unique_lock<std::mutex> g(mutex_);
        idle_.wait(g, [this] { return destroying_; });
    }

    // A file that cannot be written is said once, and again only after it could be meanwhile.
    void writePicture() {
        const std::string failed = windows_.writePicture(pictured_, picturePath_);
        if (!failed.empty() && !pictureFailing_)
            presenterReport("cannot write the picture " + picturePath_ + ": " + failed);
        pictureFailing_ = !failed.empty();
    }

    // A window that went (a box answered) leaves the picture to one still shown.
    bool noteChanged(HWND hwnd) {
        pictureDue_ = !picturePath_.empty();
        pictured_ = windows_.shownOrAnother(hwnd);
        return true;
    }

    // Routes the event to the part owning its window; true when pixels were sent for it.
    bool handle(XEvent& e) {
        x_.noteUserInput(e);
        focus_.activeWindowNamed(windows_, e);
        focus_.wentToNobody(windows_, e);
        if (const unsigned button = x_.buttonPressedAnywhere(e)) {
            input_.buttonPressedAnywhere();
            // The wheel turns nothing into a click; a menu loop holds the pointer and ends on a
            // press by itself.
            if (button <= Button3 && !menus_.looping()) focus_.pressedAnywhere(windows_);
            return false;
        }
        if (x_.screenResized(e)) {
            windows_.followScreen(x_.screenSize());
            return trays_.followScreen();
        }
        // A tray or a window manager that came or went: the event may be a part's own as well.
        const bool wasManaged = captions_.managed();
        bool followed = trays_.followTray(e) | captions_.followManager(windows_, e);
        if (wasManaged && !captions_.managed()) followed |= trays_.managerEnded();
        if (menus_.looping() && input_.toMenu(e)) return followed;
        bool sent = false;
        if (menus_.handle(e, sent) || trays_.handle(e, sent) ||
            captions_.handle(windows_, e, sent) || windows_.handle(e, sent))
            return sent || followed;
        tShown* s = windows_.byX(e.xany.window);
        if (s && (e.type == FocusIn || e.type == FocusOut)) focus_.handle(windows_, *s, e);
        if (s) input_.topLevel(*s, e);  // else a window being destroyed: dropped
        return followed;
    }

    // The parts in the order they are made; they go in the reverse order.
    X11Connection x_;
    std::shared_ptr<WakePipe> wake_ = std::make_shared<WakePipe>();
    X11TrayIcons trays_{x_};
    X11Captions captions_{x_};
    X11Focus focus_{x_};
    X11Windows windows_{x_, wake_, menus_, captions_, focus_};
    X11Menus menus_{x_, windows_};
    X11Input input_{x_, windows_, menus_, focus_};

    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<tOp> ops_;
    std::vector<tTrayOp> trayOps_;
    std::vector<tMenuOp> menuOps_;
    std::uint64_t asked_ = 0;
    std::uint64_t done_ = 0;
    bool stop_ = false;
    bool destroying_ = false;
    std::atomic<unsigned long> requests_{0};

    // The thread's own.
    std::string picturePath_;
    bool pictureDue_ = false;
    bool pictureFailing_ = false;
    HWND pictured_ = nullptr;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Presenter> makeX11Presenter(const std::string& display, std::string& error, eDisplayFault& fault) {
    const char* asked = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    const std::string tried = asked ? asked : "";
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) {
        error = "cannot open the X display " + (tried.empty() ? std::string("(DISPLAY is not set)") : tried);
        fault = eDisplayFault::Unreachable;
        return nullptr;
    }
    Visual* v = DefaultVisual(d, DefaultScreen(d));
    const int depth = DefaultDepth(d, DefaultScreen(d));
    if (depth < 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF) {
        error = "the X display " + tried + " shows no 24-bit colour, which the windows are drawn in (" +
                (depth < 24 ? "its default depth is " + std::to_string(depth) + " bits"
                            : std::string("its default visual is not red, green and blue in that order")) +
                ")";
        fault = eDisplayFault::NoTrueColour;
        XCloseDisplay(d);
        return nullptr;
    }
    // Shared memory works only with a server on this machine; a remote one answers the query but
    // cannot attach, so the presenter then stays with plain images. A local server that cannot
    // reach the program's memory either (another IPC namespace) is found out at the first attach.
    const char* name = XDisplayString(d);
    const bool local = name && name[0] == ':';
    const bool shm = local && XShmQueryExtension(d) && !std::getenv("ZT_PRESENT_NO_SHM");
    return std::make_unique<X11Presenter>(d, shm);
}

}  // namespace platform::user32
