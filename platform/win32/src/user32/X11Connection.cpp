// The presenter's connection to the X server and the requests its parts share.
#include "user32/X11Connection.h"

#include "platform/Text.h"
#include "user32/PresenterLog.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace platform::user32 {
namespace {

// The program's name for WM_CLASS.
std::string programName() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "zt";
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Xlib's error handlers serve every connection of the process; the presenters' own are told
// apart, and any other (a test's, say) keeps the handlers it had.
struct tErrorHandlers {
    std::mutex mutex;
    std::set<Display*> presenters;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIO = nullptr;
    // The connections whose errors are being caught (see X11Connection::attachShared), and the
    // first error caught on each.
    std::map<Display*, int*> traps;

    bool isPresenters(Display* display) {
        std::lock_guard<std::mutex> g(mutex);
        return presenters.count(display) != 0;
    }
    // Whether the error was caught by a trap set on its connection.
    bool trapped(Display* display, const XErrorEvent& error) {
        std::lock_guard<std::mutex> g(mutex);
        const auto it = traps.find(display);
        if (it == traps.end()) return false;
        if (*it->second == Success) *it->second = error.error_code;
        return true;
    }
};

tErrorHandlers& errorHandlers() {
    static tErrorHandlers* h = new tErrorHandlers;  // never destroyed: Xlib may call late
    return *h;
}

int onError(Display* display, XErrorEvent* error) {
    tErrorHandlers& h = errorHandlers();
    if (!h.isPresenters(display)) return h.previous(display, error);
    if (h.trapped(display, *error)) return 0;
    // A window (and with it its drawable) destroyed from outside: its own destroy event follows.
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "presenter: X error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code,
                 error->minor_code, error->resourceid);
    return 0;
}

// Xlib calls it first when a connection breaks; for the presenter's, the exit handler follows.
int onIOError(Display* display) {
    tErrorHandlers& h = errorHandlers();
    return h.isPresenters(display) ? 0 : h.previousIO(display);
}

// A connection is closed on its presenter's thread, which may be doing so while another thread
// ends the process: Xlib's own clean-up at exit takes away the locks a close still uses. The
// exit waits for a close under way, and a close that comes later leaves the connection to the
// system.
struct tClosing {
    std::mutex mutex;
    bool processEnding = false;
};

tClosing& closing() {
    static tClosing* c = new tClosing;  // never destroyed: used at exit
    return *c;
}

void noteProcessEnding() {
    std::lock_guard<std::mutex> g(closing().mutex);
    closing().processEnding = true;
}

void watchErrors(Display* display) {
    tErrorHandlers& h = errorHandlers();
    static std::once_flag installed;
    std::call_once(installed, [&h] {
        h.previous = XSetErrorHandler(onError);
        h.previousIO = XSetIOErrorHandler(onIOError);
        std::atexit(noteProcessEnding);
    });
    std::lock_guard<std::mutex> g(h.mutex);
    h.presenters.insert(display);
}

void unwatchErrors(Display* display) {
    tErrorHandlers& h = errorHandlers();
    std::lock_guard<std::mutex> g(h.mutex);
    h.presenters.erase(display);
}

}  // namespace

WakePipe::WakePipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void WakePipe::wake() {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &c, 1);  // a full pipe is awake already
}

void WakePipe::drain() {
    char buffer[64];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
}

X11Connection::X11Connection(Display* display, bool shm) : display_(display), shm_(shm) {
    if (const char* name = XDisplayString(display_)) name_ = name;
    watchErrors(display_);
    // Xlib would end the process once the handlers are done; returning here leaves the program
    // running with a connection that drops every request, which the presenter then ends.
    XSetIOErrorExitHandler(display_, onLost, this);
    screen_ = DefaultScreen(display_);
    atoms_.deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    atoms_.protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    atoms_.netName = XInternAtom(display_, "_NET_WM_NAME", False);
    atoms_.utf8 = XInternAtom(display_, "UTF8_STRING", False);
    atoms_.netActive = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    atoms_.trayManager = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen_)).c_str(), False);
    atoms_.trayOpcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    atoms_.xembedInfo = XInternAtom(display_, "_XEMBED_INFO", False);
    atoms_.netIcon = XInternAtom(display_, "_NET_WM_ICON", False);
    atoms_.windowManager = XInternAtom(display_, ("WM_S" + std::to_string(screen_)).c_str(), False);
    atoms_.supportingCheck = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    atoms_.manager = XInternAtom(display_, "MANAGER", False);
    atoms_.wmState = XInternAtom(display_, "WM_STATE", False);
    program_ = programName();
    screenSize_ = SIZE{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    // The root's ConfigureNotify tells of a new screen size (RandR, a display resized), its
    // PropertyNotify of a window manager's check window named and of the window the window
    // manager made active, the MANAGER messages sent to it of a window manager or a tray that
    // started, and its FocusIn of a focus that went back to nobody's window.
    XSelectInput(display_, root(), StructureNotifyMask | PropertyChangeMask | FocusChangeMask);
    // A pointer button pressed on another program's window or on the desktop reaches no window
    // of the program; the keyboard's state, which holds the pointer's buttons, tells of it.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(display_, &opcode, &xkbEvent_, &error, &major, &minor))
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbPointerButtonMask, XkbPointerButtonMask);
    else
        xkbEvent_ = -1;
}

bool X11Connection::screenResized(const XEvent& e) {
    if (e.type != ConfigureNotify || e.xconfigure.window != root()) return false;
    screenSize_ = SIZE{e.xconfigure.width, e.xconfigure.height};
    return true;
}

X11Connection::~X11Connection() { close(); }

// Xlib keeps a connection that broke locked to the thread that saw it break: only that thread
// may still call it, to let go of what it holds, and close it.
void X11Connection::close() {
    if (!display_) return;
    {
        std::lock_guard<std::mutex> g(closing().mutex);
        if (closing().processEnding) return;
        XCloseDisplay(display_);
    }
    unwatchErrors(display_);
    display_ = nullptr;
}

void X11Connection::onLost(Display*, void* self) { static_cast<X11Connection*>(self)->lost_ = true; }

::Window X11Connection::root() const { return RootWindow(display_, screen_); }

// The server attaches the segment by its number in its own view of the machine's shared memory:
// one in another IPC namespace (a container, a sandbox) or on another machine behind a local
// display name answers the query for the extension but cannot attach it. The attach is checked
// once, by a round trip, so that a failure is caught here rather than at every picture sent.
bool X11Connection::attachShared(XShmSegmentInfo& shm) {
    int caught = Success;
    tErrorHandlers& h = errorHandlers();
    {
        std::lock_guard<std::mutex> g(h.mutex);
        h.traps[display_] = &caught;
    }
    XShmAttach(display_, &shm);
    XSync(display_, False);
    {
        std::lock_guard<std::mutex> g(h.mutex);
        h.traps.erase(display_);
    }
    if (caught == Success) return true;
    shm_ = false;
    char text[256] = {};
    XGetErrorText(display_, caught, text, sizeof text);
    presenterReport("the X display " + name_ + " cannot attach shared memory (" + text +
                    "): the windows' pictures are sent without it");
    return false;
}

void X11Connection::setClass(::Window xwin, std::string cls) {
    std::string name = program_;
    XClassHint hint{name.data(), cls.data()};
    XSetClassHint(display_, xwin, &hint);
}

void X11Connection::nameWindow(::Window xwin, const std::u16string& title) {
    const std::string utf8 = platform::utf16ToUtf8(title);
    XChangeProperty(display_, xwin, atoms_.netName, atoms_.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    std::string latin1;
    for (char16_t c : title) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    XChangeProperty(display_, xwin, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
}

// A window manager shows itself in one of three ways, and not every one in all: it owns the
// screen's manager selection (ICCCM), it names a check window of its own that names itself
// (EWMH; the root's property may outlive a manager that went, so the window must live), or it
// holds the root window's substructure redirection, which only one client can.
bool X11Connection::hasWindowManager() const {
    if (XGetSelectionOwner(display_, atoms_.windowManager) != None) return true;
    XWindowAttributes root{};
    if (XGetWindowAttributes(display_, this->root(), &root) && (root.all_event_masks & SubstructureRedirectMask))
        return true;
    const ::Window check = checkWindowOf(this->root());
    return check != None && checkWindowOf(check) == check;
}

// The window a window's _NET_SUPPORTING_WM_CHECK names; None when it names none or the window is gone.
::Window X11Connection::checkWindowOf(::Window xwin) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window out = None;
    if (XGetWindowProperty(display_, xwin, atoms_.supportingCheck, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        out = static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
    if (data) XFree(data);
    return out;
}

long X11Connection::wmStateOf(::Window xwin) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long out = -1;
    if (XGetWindowProperty(display_, xwin, atoms_.wmState, 0, 1, False, atoms_.wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == atoms_.wmState && format == 32 && count == 1)
        out = *reinterpret_cast<const long*>(data);
    if (data) XFree(data);
    return out;
}

void X11Connection::askActivation(::Window xwin, eForegroundAsker asker) {
    const bool program = asker == eForegroundAsker::Program;
    // A program that had no input yet was just started by the user.
    const Time time = program && userTime_ != CurrentTime ? userTime_ : serverTime();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xwin;
    e.xclient.message_type = atoms_.netActive;
    e.xclient.format = 32;
    e.xclient.data.l[0] = program ? 1 : 2;  // from an application, or from a pager on the user's behalf
    e.xclient.data.l[1] = static_cast<long>(time);
    XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void X11Connection::noteUserInput(const XEvent& e) {
    switch (e.type) {
    case KeyPress: case KeyRelease: userTime_ = e.xkey.time; break;
    case ButtonPress: case ButtonRelease: userTime_ = e.xbutton.time; break;
    }
}

unsigned X11Connection::buttonPressedAnywhere(const XEvent& e) const {
    if (xkbEvent_ < 0 || e.type != xkbEvent_) return 0;
    const auto& state = reinterpret_cast<const XkbEvent&>(e).state;
    if (state.xkb_type != XkbStateNotify || state.event_type != ButtonPress) return 0;
    return state.keycode;  // for a pointer event, the button
}

::Window X11Connection::topLevelUnderPointer() const {
    ::Window root = None, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display_, this->root(), &root, &child, &rootX, &rootY, &x, &y, &mask)) return None;
    return child;
}

::Window X11Connection::topLevelOf(::Window xwin) const {
    for (::Window at = xwin;;) {
        ::Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, at, &root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root || parent == None) return at;
        at = parent;
    }
}

Time X11Connection::serverTime() {
    if (!clock_) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        clock_ = XCreateWindow(display_, root(), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);
        clockAtom_ = XInternAtom(display_, "_ZT_SERVER_TIME", False);
    }
    // Appending nothing changes nothing but tells the time; the event is in by the end of the sync.
    XChangeProperty(display_, clock_, clockAtom_, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XSync(display_, False);
    XEvent e;
    if (XCheckTypedWindowEvent(display_, clock_, PropertyNotify, &e)) return e.xproperty.time;
    return userTime_;
}

void X11Connection::fixSize(::Window xwin, int width, int height, long flags) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = flags | PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display_, xwin, hints);
    XFree(hints);
}

XImage* X11Connection::plainImage(int width, int height) {
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    return XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap, 0, data,
                        width, height, 32, 0);
}

void fillPixels(XImage* image, int width, int height, RECT r, std::uint32_t color) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
    const int stride = image->bytes_per_line / 4;
    for (int y = std::max<int>(0, r.top); y < std::min<int>(r.bottom, height); ++y)
        for (int x = std::max<int>(0, r.left); x < std::min<int>(r.right, width); ++x)
            pixels[static_cast<size_t>(y) * stride + x] = color;
}

}  // namespace platform::user32
