/*
 * Runs the real panel as a separate process on an Xvfb server and drives it through XTEST. A
 * single server and a single connection are shared by every test in the suite, and restartDisplay
 * can replace both. Each panel is spawned tied to the test program, and its pid is recorded so
 * that TearDown can kill and reap it. The kernel host is made lazily and stopped at the end of
 * each test. Windows are found by WM_CLASS, and pictures are compared with PNG references at a
 * tolerance of 2 per channel, with live areas greyed out.
 */
#include "PanelHost.h"
#include "platform/HostClient.h"
#include "platform/RegistryStore.h"
#include "TiedSpawn.h"
#include "zt1usb.h"

#include <windows.h>

#include "PanelProcessTest.h"
#include "XWindowPixels.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// The class of a window's WM_CLASS hint: a program's own windows carry its name capitalised, the
// windows the stand-in draws for it (tray icon, pop-up menu, message box) a class of their own.
std::string windowClass(Display* display, ::Window window) {
    XClassHint hint{};
    // The call fails for a window that has gone or has no hint. Both cases give the empty class,
    // which matches no class asked for.
    if (!XGetClassHint(display, window, &hint)) return {};
    std::string name = hint.res_class ? hint.res_class : "";
    // Both strings belong to Xlib and are freed once res_class has been copied into name.
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

// Sends one request to the first device interface the host serves and waits for its answer.
bool askDriver(std::uint32_t code, void* out, std::uint32_t length) {
    platform::HostClient client(host::testing::ZtKernelProcess::socketPath());
    std::vector<platform::DeviceInterfaceInfo> interfaces;
    // Up to 500 tries 10 ms apart, about 5 s, so a host that does not list a device yet is given
    // time to do so.
    for (int i = 0; i < 500 && (interfaces = client.interfaces()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (interfaces.empty()) return false;
    std::uint32_t status = 0;
    auto connection = client.open(interfaces.front().path, status);
    if (!connection) return false;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::uint32_t result = 0;
    // The callback sets result and done under the mutex. The predicated wait therefore sees an
    // answer whether it comes before the wait starts or after.
    connection->control(code, nullptr, 0, out, length, [&](std::uint32_t s, std::uint32_t) {
        std::lock_guard<std::mutex> g(mutex);
        result = s;
        done = true;
        answered.notify_one();
    });
    std::unique_lock<std::mutex> g(mutex);
    // A driver that never answers costs 10 s and gives false. Only an answer in time with status 0
    // gives true.
    const bool inTime = answered.wait_for(g, std::chrono::seconds(10), [&] { return done; });
    g.unlock();
    connection->close();
    return inTime && result == 0;
}

std::filesystem::path referenceFolder() { return std::filesystem::path(ZT_E2E_SOURCE_DIR) / "reference"; }

int count(const std::filesystem::path& folder) {
    std::error_code error;
    int n = 0;
    // increment(error) does not throw. A folder that cannot be read, such as the /proc folder of a
    // process that has ended, gives -1.
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++n;
    return error ? -1 : n;
}

}  // namespace

XvfbServer* PanelProcessTest::server = nullptr;
Display* PanelProcessTest::display = nullptr;

namespace {
// The windows of the processes under test come and go while the test looks at them (a hidden
// window's caption, a closed menu): a request about one that has just gone fails that request,
// where Xlib's default would end the test program.
int requestAboutAGoneWindow(Display*, XErrorEvent*) { return 0; }
}  // namespace

// Runs once per suite. When the server gives no name, the display stays null and every SetUp fails
// on that.
void PanelProcessTest::SetUpTestSuite() {
    server = new XvfbServer;
    if (!server->name().empty()) display = XOpenDisplay(server->name().c_str());
    // The handler is process-wide, so it covers the replaced connection after restartDisplay too.
    XSetErrorHandler(requestAboutAGoneWindow);
}

void PanelProcessTest::TearDownTestSuite() {
    if (display) XCloseDisplay(display);
    display = nullptr;
    delete server;
    server = nullptr;
}

void PanelProcessTest::SetUp() {
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "the X server has no XTEST";
}

void PanelProcessTest::TearDown() {
    for (pid_t pid : panels) {
        // A panel the test has waited for already is no child of this process any more, and its
        // number may be another process's by now (the machine's or another test's): only a child
        // not yet waited for is still the panel this test started.
        siginfo_t info{};
        // waitid fails for a pid that is not an unwaited child, and that pid is skipped. WNOWAIT
        // leaves an ended child waitable, so the waitpid below still reaps it.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) continue;
        // With WNOHANG, si_pid stays 0 while the child still runs. Only then is it killed, and it
        // is reaped either way.
        if (info.si_pid == 0) ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (kernel) {
        // Any text other than the empty string fails the test and shows that text.
        EXPECT_EQ(kernel->stopCleanly(), "");
    }
    // Reset even after a failed stop, so the next test makes a new kernel.
    kernel.reset();
}

bool PanelProcessTest::startKernel() {
    // A kernel object made earlier with no host running, as LateHostTest makes one, is kept and
    // started here.
    if (!kernel) kernel = std::make_unique<host::testing::ZtKernelProcess>();
    return kernel->start();
}

pid_t PanelProcessTest::startPanel(const std::vector<std::string>& arguments, const std::string& displayName,
                                   const std::string& errorPath) {
    // "ZT_PRESENT" has no '=', so it only removes that variable from the panel's environment.
    // DISPLAY points at the suite's server unless another name is given.
    return startPanelWith({"DISPLAY=" + (displayName.empty() ? server->name() : displayName), "ZT_PRESENT"}, arguments,
                          errorPath);
}

pid_t PanelProcessTest::startPanelWith(const std::vector<std::string>& changes,
                                       const std::vector<std::string>& arguments, const std::string& errorPath) {
    auto changed = [&](const char* variable) {
        return std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
            const std::string name = c.substr(0, c.find('='));
            // The names must match exactly up to '='. With the change "DISPLAY=:5", "DISPLAY=:0"
            // is dropped but "DISPLAYX=1" is kept.
            return std::strncmp(variable, name.c_str(), name.size()) == 0 && variable[name.size()] == '=';
        });
    };
    // Tied to the test's main thread, which starts it: the panel ends with the test program.
    platform::testing::tChildStart start;
    start.arguments = {panelProgram};
    start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
    // Changes that carry a value go first. Inherited variables they name, or that a bare name
    // removes, are left out, so each name appears at most once.
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos) start.environment.push_back(c);
    for (char** e = environ; *e; ++e)
        if (!changed(*e)) start.environment.push_back(*e);
    // Without a path, standard error is inherited from the test program.
    if (!errorPath.empty()) start.files.push_back({2, errorPath, O_WRONLY | O_CREAT | O_TRUNC, -1, 0644});
    pid_t pid = 0;
    // A failed spawn gives 0, which callers test with pid > 0.
    if (platform::testing::spawnTied(start, &pid) != 0) return 0;
    panels.push_back(pid);
    return pid;
}

void PanelProcessTest::restartDisplay() {
    // This process's own connection goes first: Xlib ends a program whose server goes away.
    if (display) XCloseDisplay(display);
    // Panels connected to the old server lose their display. If the new server gives no name,
    // display stays null and the next SetUp fails.
    delete server;
    server = new XvfbServer;
    display = server->name().empty() ? nullptr : XOpenDisplay(server->name().c_str());
}

int PanelProcessTest::waitForExit(pid_t pid, std::chrono::seconds timeout) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The loop ends when waitpid stops returning 0. For a pid that is not an unwaited child,
    // waitpid fails at once, and the status, still 0, then reads as exit code 0.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // -1 covers both a process still running when the timeout passes and one ended by a signal,
    // which has been reaped.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The top-most mapped child of the root with that class.
::Window topMost(Display* display, const char* cls) {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    // XQueryTree lists the root's children from bottom to top of the stacking order, so walking
    // from the end finds the top-most window first.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes a;
        // Only viewable windows count. A window whose attributes cannot be read, for example one
        // gone in the meantime, is skipped.
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            windowClass(display, children[i]) == cls)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

// Top-most first: a second instance's window would be above the first's.
::Window PanelProcessTest::panelWindow() const { return topMost(display, "Zt1cpl"); }

::Window PanelProcessTest::shownWindow(const char* cls, std::chrono::milliseconds timeout) const {
    ::Window found = 0;
    // 0 when no such window shows within the timeout.
    waitUntil([&] { return (found = topMost(display, cls)) != 0; }, timeout);
    return found;
}

// X counts the menu bar as part of the window, so grab and click shift by this height to reach
// client-area coordinates.
int PanelProcessTest::menuBarHeight() { return GetSystemMetrics(SM_CYMENU); }

Pixels PanelProcessTest::grab(::Window window) const {
    const Pixels all = xWindowPixels(display, window);
    return crop(all, 0, menuBarHeight(), all.width, all.height);
}

bool PanelProcessTest::shows(const tInfoBar& bar) const {
    const Pixels now = crop(grab(panelWindow()), bar.rect.left, bar.rect.top, bar.rect.right, bar.rect.bottom);
    // An empty crop never matches, as when there is no panel window (0) or the bar lies outside
    // the picture. Otherwise every pixel must equal the probe's.
    return !now.pixels.empty() && now.pixels == bar.pixels.pixels;
}

void PanelProcessTest::click(::Window window, int x, int y) const { clickX(window, x, y + menuBarHeight()); }

void PanelProcessTest::clickX(::Window window, int x, int y, unsigned button) const {
    int rootX = 0, rootY = 0;
    ::Window child;
    // XTEST moves the pointer in root coordinates, so the window-relative point is translated
    // first.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    // The sync makes the server place the pointer before the press, so the click lands on that
    // point.
    XSync(display, False);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    // A press and a release make one click. Button 3, the right button, is what opens the tray
    // icon's menu.
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void PanelProcessTest::typeChord(::Window window, std::initializer_list<unsigned long> keysyms) const {
    int rootX = 0, rootY = 0;
    ::Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 40, 40, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    for (unsigned long k : keysyms) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
    // Keys are pressed in order and released in reverse. Control, Shift, S gives Ctrl+Shift+S,
    // with the modifiers still held when S goes down and still held when it comes up.
    for (auto k = std::rbegin(keysyms); k != std::rend(keysyms); ++k)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *k), False, CurrentTime);
    XSync(display, False);
}

void PanelProcessTest::typeKeys(::Window window, std::initializer_list<unsigned long> keysyms,
                                std::chrono::milliseconds gap) const {
    int rootX = 0, rootY = 0;
    ::Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 40, 40, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    bool first = true;
    for (unsigned long k : keysyms) {
        // The gap comes between keys, not before the first.
        if (!first) std::this_thread::sleep_for(gap);
        first = false;
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), False, CurrentTime);
        // Each key is flushed at once, so the gap between keys reaches the panel.
        XFlush(display);
    }
    XSync(display, False);
}

void PanelProcessTest::closeWindow(::Window window) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the message to the client that made the window, as a window
    // manager would send it for its close button.
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

bool PanelProcessTest::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // When time runs out, the condition is tried once more, so a condition that becomes true
        // during the last 20 ms sleep still counts.
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::uint32_t PanelProcessTest::driverSampleRate() {
    LatencyInfoBlock latency{};
    // 0 when the driver does not answer, or answers with a non-zero status.
    return askDriver(IOCTL_AUDIO_GET_LATENCY, &latency, sizeof latency) ? latency.sampleRate : 0;
}

long long PanelProcessTest::registryValue(const char16_t* name) {
    platform::HostClient client(host::testing::ZtKernelProcess::socketPath());
    std::vector<platform::DeviceInterfaceInfo> interfaces;
    for (int i = 0; i < 500 && (interfaces = client.interfaces()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (interfaces.empty()) return -1;
    // The interface's path names the device as the driver's key does: ...#VID_xxxx&PID_xxxx#<instance>#{class}.
    std::u16string path = interfaces.front().path;
    const std::size_t first = path.find(u'#');
    const std::size_t second = first == std::u16string::npos ? first : path.find(u'#', first + 1);
    const std::size_t third = second == std::u16string::npos ? second : path.find(u'#', second + 1);
    // All three '#' must be there; with fewer the answer is -1.
    if (third == std::u16string::npos) return -1;
    std::u16string ids = path.substr(first + 1, second - first - 1);
    // Only ASCII letters are upper-cased.
    for (char16_t& c : ids)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\" +
                               ids + u"#" + path.substr(second + 1, third - second - 1);
    const auto value = platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine, key, name);
    // Only a 4-byte value counts, and it is read in host byte order. Any other value, or none,
    // gives -1, which no stored number can give, since 0..4294967295 fits in long long.
    if (!value || value->data.size() != 4) return -1;
    std::uint32_t number = 0;
    std::memcpy(&number, value->data.data(), 4);
    return number;
}

// Entries of fd are open descriptors and entries of task are threads. Both give -1 once the
// process is gone.
int PanelProcessTest::openDescriptors(pid_t pid) { return count("/proc/" + std::to_string(pid) + "/fd"); }

int PanelProcessTest::threads(pid_t pid) { return count("/proc/" + std::to_string(pid) + "/task"); }

Pixels crop(const Pixels& pixels, const RECT& r) { return crop(pixels, r.left, r.top, r.right, r.bottom); }

// A 1×1 rectangle at the centre, rounded down: {10,20,31,41} gives {20,30,21,31}.
RECT centreOf(const RECT& r) {
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    return RECT{x, y, x + 1, y + 1};
}

Pixels crop(const Pixels& pixels, int left, int top, int right, int bottom) {
    Pixels out;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, pixels.width);
    bottom = std::min(bottom, pixels.height);
    // Right and bottom are exclusive and clamped to the picture. Cropping 100×50 with
    // (-5,10,120,60) gives 100×40 from (0,10). A crop with no overlap gives an empty Pixels.
    if (right <= left || bottom <= top) return out;
    out.width = right - left;
    out.height = bottom - top;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) out.pixels.push_back(pixels.at(x, y));
    return out;
}

namespace {

// Each live rectangle, clipped to the picture, is painted mid-grey in a copy. Applied to both
// pictures, those areas always compare equal.
Pixels withoutLive(Pixels pixels, const std::vector<RECT>& live) {
    for (const RECT& r : live)
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, pixels.height); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, pixels.width); ++x)
                pixels.pixels[static_cast<std::size_t>(y) * pixels.width + x] = 0x808080;
    return pixels;
}

// The largest difference per channel, 255 when there is no reference or it has another size.
int compareWithReference(const Pixels& actual, const std::string& name, const std::vector<RECT>& live,
                         Pixels& expected, Pixels& difference) {
    // A missing or unreadable reference counts as the worst difference, 255.
    if (!cpltest::readPng(referenceFolder() / (name + ".png"), expected)) return 255;
    return cpltest::compareWithin(withoutLive(actual, live), withoutLive(expected, live), 2, difference);
}

}  // namespace

bool sameAsReference(const Pixels& actual, const std::string& name, const std::vector<RECT>& live) {
    // With ZT_UPDATE_REFERENCES set, nothing is compared: the answer is true after a 3 s pause.
    if (std::getenv("ZT_UPDATE_REFERENCES")) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return true;
    }
    Pixels expected, difference;
    // A worst difference of 2 or less per channel passes.
    return compareWithReference(actual, name, live, expected, difference) <= 2;
}

::testing::AssertionResult matchesReference(const Pixels& actual, const std::string& name,
                                            const std::vector<RECT>& live) {
    const std::filesystem::path reference = referenceFolder() / (name + ".png");
    // Writes what is shown as the new reference instead of comparing it. Only a failed write
    // fails.
    if (std::getenv("ZT_UPDATE_REFERENCES")) {
        std::filesystem::create_directories(referenceFolder());
        if (!cpltest::writePng(reference, actual)) return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess();
    }
    Pixels expected, difference;
    const int worst = compareWithReference(actual, name, live, expected, difference);
    if (worst <= 2) return ::testing::AssertionSuccess();
    // On failure, the shown picture and the difference map are written to the test output folder.
    // The message gives both sizes, because a size mismatch also reports 255.
    const std::filesystem::path out = cpltest::testOutputFolder("e2e-pictures");
    cpltest::writePng(out / (name + ".actual.png"), actual);
    cpltest::writePng(out / (name + ".difference.png"), difference);
    return ::testing::AssertionFailure() << name << " differs from its reference by up to " << worst
                                         << " per channel (" << expected.width << "x" << expected.height
                                         << " expected, " << actual.width << "x" << actual.height << " shown); see "
                                         << out;
}

}  // namespace e2e
