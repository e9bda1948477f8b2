#pragma once
// zt-kernel and zt1cpl as processes on an Xvfb of the test's own, each test on a fresh platform
// root. The panel is driven through real X input (XTEST) and read back from X (XGetImage), from
// the driver's side (its device interface through the host's socket) and from the registry.
// Where a test needs to know where a widget is or how a state looks, it asks the same screen
// built in this process (PanelProbe), with the program's sheet and fonts.
#include <gtest/gtest.h>

#include "ZtKernelProcess.h"
#include "platform/testing.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib last: its macros (None, Status, ...) would clash with the headers above.
#include "XvfbServer.h"

namespace e2e {

using Pixels = platform::testing::tPixels;

// What a test expects of the window: the info bar's place and its pixels in one state.
struct tInfoBar {
    RECT rect{};
    Pixels pixels;
};

class PanelProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts zt-kernel with one simulated Zentrel (or restarts it after a kill).
    bool startKernel();
    // Starts zt1cpl with these arguments as a user types it on the test's display (or another:
    // ":N"): DISPLAY set, ZT_PRESENT not. Its standard error goes to errorPath when one is given;
    // returns its process id.
    pid_t startPanel(const std::vector<std::string>& arguments = {}, const std::string& displayName = {},
                     const std::string& errorPath = {});
    // The same with the test's own environment changed: "NAME=value" sets a variable, "NAME" leaves
    // it out.
    pid_t startPanelWith(const std::vector<std::string>& changes, const std::vector<std::string>& arguments = {},
                         const std::string& errorPath = {});
    // Kills the test's Xvfb and starts a new one in its place.
    static void restartDisplay();
    // Waits for the process to end; its exit code, or -1 (killed, or still running after the time-out).
    static int waitForExit(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(20));

    // The panel's mapped X window; 0 when none is shown. It shows the menu bar, then the client
    // area.
    ::Window panelWindow() const;
    // The top-most mapped X window of that WM_CLASS class (e.g. "ZtPopupMenu"), waiting for it up
    // to the time-out; 0 when none came.
    ::Window shownWindow(const char* cls, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    // What the X server shows of the panel window's client area.
    Pixels grab(::Window window) const;
    // A left click at (x, y) of the panel window's client area, through XTEST as a mouse would.
    void click(::Window window, int x, int y) const;
    // A click of that button at (x, y) of the X window as it is (the menu bar, a pop-up menu).
    void clickX(::Window window, int x, int y, unsigned button = 1) const;
    // Presses the keys (X key symbols) in order, then releases them in reverse, through XTEST,
    // with the pointer resting on the window so that it has the keyboard.
    void typeChord(::Window window, std::initializer_list<unsigned long> keysyms) const;
    // Types the keys one after the other (each pressed and released), the gap between two presses,
    // with the pointer resting on the window.
    void typeKeys(::Window window, std::initializer_list<unsigned long> keysyms, std::chrono::milliseconds gap) const;
    // Whether the panel's window shows the info bar as expected.
    bool shows(const tInfoBar& bar) const;
    // The height of the menu bar above the client area.
    static int menuBarHeight();
    // Asks the window manager's way to close the window (the close button).
    void closeWindow(::Window window) const;

    // Polls until the condition holds or the time-out passes; the condition's last answer.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

    // The driver's sample rate as a client of the host reads it; 0 when it cannot be read.
    static std::uint32_t driverSampleRate();
    // The driver key's stored value of the one device; -1 when there is none.
    static long long registryValue(const char16_t* name);

    pid_t kernelPid() const { return kernel ? kernel->pid() : 0; }
    // Descriptors and threads of a process, from /proc.
    static int openDescriptors(pid_t pid);
    static int threads(pid_t pid);

    // The program startPanel runs (a copy elsewhere has the documents of its own folder).
    std::string panelProgram = ZT1CPL_PROGRAM;

    static XvfbServer* server;
    static Display* display;
    std::unique_ptr<host::testing::ZtKernelProcess> kernel;
    std::vector<pid_t> panels;
};

// Compares pixels with a committed reference picture of controlpanel/e2e/reference (each channel
// within 2); on a mismatch writes the actual and a difference picture to the test output folder.
// ZT_UPDATE_REFERENCES=1 writes the reference instead.
// Rectangles in `live` (what changes from run to run on a real clock) are left out of the
// comparison; the reference keeps them as they were when it was taken.
::testing::AssertionResult matchesReference(const Pixels& actual, const std::string& name,
                                            const std::vector<RECT>& live = {});
// The same comparison, leaving no files; with ZT_UPDATE_REFERENCES set, true after a few polls
// (the picture to keep is the settled one).
bool sameAsReference(const Pixels& actual, const std::string& name, const std::vector<RECT>& live = {});
// The part of a picture inside a rectangle.
Pixels crop(const Pixels& pixels, int left, int top, int right, int bottom);
Pixels crop(const Pixels& pixels, const RECT& r);
// The one-pixel rectangle at the middle of r, where a click on r lands.
RECT centreOf(const RECT& r);

}  // namespace e2e
