// The whole product as a user meets it: zt-kernel with one simulated Zentrel and zt1cpl as
// processes, the panel on an X display, clicked through XTEST and read back with XGetImage.
// Which message the info bar shows is told by its pixels: they must equal those of the same
// screen built in this process in that state (PanelProbe), which makes the check exact and
// needs no stored picture for each message. The pages as a whole are compared with the
// committed pictures in reference/, which the README shows.
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include <csignal>
#include <fstream>
#include <thread>

#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class EndToEndTest : public PanelProcessTest {
protected:
    // zt-kernel, then a panel whose window has shown; 0 when either did not come.
    pid_t startShownPanel() {
        if (!startKernel()) return 0;
        const pid_t pid = startPanel();
        return pid > 0 && waitUntil([&] { return panelWindow() != 0; }) ? pid : 0;
    }
    void clickAt(const RECT& r) {
        const RECT c = centreOf(r);
        click(panelWindow(), c.left, c.top);
    }
};

TEST_F(EndToEndTest, ThePanelShowsTheDeviceOnTheFirstPoll) {
    const tInfoBar connected = infoBarOf(true);
    ASSERT_TRUE(startKernel());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GT(startPanel(), 0);
    EXPECT_TRUE(waitUntil([&] { return shows(connected); })) << "\"Interface connected.\" never showed";
    RecordProperty("connected_after_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::steady_clock::now() - start)
                                                              .count()));
}

TEST_F(EndToEndTest, ARowOfTheSampleRateDropDownSetsTheDriversRateWhichTheNextRunKeeps) {
    const tInfoBar connected = infoBarOf(true);
    RECT dropDown{}, row{};
    Pixels menuOpen;
    {
        PanelProbe probe(u"", true);
        dropDown = probe.rectOf(u"menuSampleRate");
        row = probe.rowOf(u"menuSampleRate", u"96000");
        menuOpen = crop(probe.window(), row);
    }
    ASSERT_FALSE(row.right <= row.left) << "the probe's drop-down has no row 96000";
    ASSERT_TRUE(startKernel());
    ASSERT_GT(startPanel(), 0);
    ASSERT_TRUE(waitUntil([&] { return shows(connected); }));
    ASSERT_NE(driverSampleRate(), 96000u);

    clickAt(dropDown);
    if (!waitUntil([&] { return crop(grab(panelWindow()), row).pixels == menuOpen.pixels; })) {
        const auto out = cpltest::testOutputFolder("e2e-pictures");
        cpltest::writePng(out / "drop-down.actual.png", grab(panelWindow()));
        cpltest::writePng(out / "drop-down-row.expected.png", menuOpen);
        FAIL() << "the drop-down did not open as it does in the probe; see " << out;
    }
    clickAt(row);
    EXPECT_TRUE(waitUntil([] { return driverSampleRate() == 96000u; }));
    EXPECT_TRUE(waitUntil([] { return registryValue(u"SampleRate") == 96000; }));

    // The next run on the same platform root starts with the chosen rate.
    kernel->stop(SIGTERM);
    ASSERT_TRUE(startKernel());
    EXPECT_TRUE(waitUntil([] { return driverSampleRate() == 96000u; }));
}

// A double-click on the Process Buffer drop-down opens its list and closes it again, choosing
// nothing: the click after it opens the list on the value the page showed before, as the probe
// shows it, and the stored preset stays.
TEST_F(EndToEndTest, ADoubleClickOnTheProcessBufferDropDownLeavesItsValue) {
    const tInfoBar connected = infoBarOf(true);
    RECT dropDown{}, row{};
    Pixels open;
    {
        PanelProbe probe(u"", true);
        dropDown = probe.rectOf(u"menuProcessBuffer");
        row = probe.rowOf(u"menuProcessBuffer", u"512 samples");
        open = probe.window();
    }
    ASSERT_FALSE(row.right <= row.left) << "the probe's drop-down has no row 512 samples";
    ASSERT_TRUE(startKernel());
    ASSERT_GT(startPanel(), 0);
    ASSERT_TRUE(waitUntil([&] { return shows(connected); }));
    const long long before = registryValue(u"BufferSizePreset");

    clickAt(dropDown);
    clickAt(dropDown);
    clickAt(dropDown);
    const auto asInTheProbe = [&] {
        const Pixels shown = grab(panelWindow());
        return crop(shown, dropDown).pixels == crop(open, dropDown).pixels &&
               crop(shown, row).pixels == crop(open, row).pixels;
    };
    if (!waitUntil(asInTheProbe)) {
        const auto out = cpltest::testOutputFolder("e2e-pictures");
        cpltest::writePng(out / "double-click.actual.png", grab(panelWindow()));
        cpltest::writePng(out / "double-click.expected.png", open);
        FAIL() << "the list did not open on the value shown before; see " << out;
    }
    EXPECT_EQ(registryValue(u"BufferSizePreset"), before);
}

TEST_F(EndToEndTest, AKilledHostIsALostDeviceAndARestartedOneBringsItBackWithNothingLeftOver) {
    const tInfoBar connected = infoBarOf(true);
    const tInfoBar absent = infoBarOf(false);
    ASSERT_TRUE(startKernel());
    const pid_t panel = startPanel();
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(waitUntil([&] { return shows(connected); }));
    // Settled: one more poll with the device.
    std::this_thread::sleep_for(1s);
    const int panelFds = openDescriptors(panel);
    const int panelThreads = threads(panel);
    const int kernelFds = openDescriptors(kernel->pid());
    const int kernelThreads = threads(kernel->pid());

    kernel->stop(SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return shows(absent); })) << "\"No Zentrel found. ...\" never showed";

    ASSERT_TRUE(startKernel());
    EXPECT_TRUE(waitUntil([&] { return shows(connected); })) << "\"Interface connected.\" did not come back";
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(panel) == panelFds; }))
        << "panel: " << openDescriptors(panel) << " descriptors, " << panelFds << " before";
    EXPECT_TRUE(waitUntil([&] { return threads(panel) == panelThreads; }))
        << "panel: " << threads(panel) << " threads, " << panelThreads << " before";
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(kernel->pid()) == kernelFds; }))
        << "zt-kernel: " << openDescriptors(kernel->pid()) << " descriptors, " << kernelFds << " before";
    EXPECT_TRUE(waitUntil([&] { return threads(kernel->pid()) == kernelThreads; }))
        << "zt-kernel: " << threads(kernel->pid()) << " threads, " << kernelThreads << " before";
}

// A host that stops answering (SIGSTOP) is a driver that does not answer, not a device that
// went: once a request to it has timed out the panel says so, never that no device is plugged in,
// stays responsive, and shows the device again when the host runs on; it ends at once on its stop
// signal.
TEST_F(EndToEndTest, AStoppedHostIsADriverThatDoesNotAnswerAndThePanelStaysResponsiveAndFindsItAgain) {
    const tInfoBar connected = infoBarOf(true);
    const tInfoBar absent = infoBarOf(false);
    const tInfoBar notAnswering = infoBarOfADriverThatDoesNotAnswer();
    ASSERT_TRUE(startKernel());
    const pid_t panel = startPanel();
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(waitUntil([&] { return shows(connected); }));
    const pid_t host = kernelPid();
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resumeOnFailure{host};

    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    const auto stoppedAt = std::chrono::steady_clock::now();
    bool saidAbsent = false;
    EXPECT_TRUE(waitUntil([&] {
        saidAbsent = saidAbsent || shows(absent);
        return shows(notAnswering);
    })) << "\"No streaming possible. ...\" never showed";
    RecordProperty("not_answering_after_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::steady_clock::now() - stoppedAt)
                                                                  .count()));
    // Several polls go unanswered; none of them makes the device absent.
    for (int i = 0; i < 30; ++i) {
        saidAbsent = saidAbsent || shows(absent);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(saidAbsent) << "a stopped host read as an unplugged device";
    ASSERT_EQ(::kill(host, SIGCONT), 0);
    EXPECT_TRUE(waitUntil([&] { return shows(connected); })) << "\"Interface connected.\" did not come back";

    // Stopped again, the panel ends on its stop signal without waiting for the host.
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    std::this_thread::sleep_for(1s);  // a poll is waiting for the host now
    ASSERT_EQ(::kill(panel, SIGTERM), 0);
    EXPECT_EQ(waitForExit(panel, 5s), 0) << "the panel did not end while the host was stopped";
}

// The second panel is typed as a user types it, with nothing but DISPLAY set.
TEST_F(EndToEndTest, ClosingTheWindowHidesItAndASecondPanelShowsItAgainAndEnds) {
    const pid_t first = startShownPanel();
    ASSERT_GT(first, 0);
    closeWindow(panelWindow());
    EXPECT_TRUE(waitUntil([&] { return panelWindow() == 0; })) << "the window is still shown";
    // Hidden, not ended: the process keeps running with its tray icon.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(waitForExit(first, 0s), -1) << "the panel ended";

    const pid_t second = startPanel();
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitForExit(second), 0);
    EXPECT_TRUE(waitUntil([&] { return panelWindow() != 0; })) << "the first panel's window did not come back";
    EXPECT_EQ(waitForExit(first, 0s), -1) << "the first panel ended";
}

// Rows of the menus the stand-in draws: a 1-pixel border, rows 22 high, separators 8.
int rowMiddle(std::initializer_list<bool> separatorsAbove) {
    int y = 1;
    for (bool separator : separatorsAbove) y += separator ? 8 : 22;
    return y + 11;
}

TEST_F(EndToEndTest, FileExitOnTheMenuBarEndsThePanel) {
    const pid_t panel = startShownPanel();
    ASSERT_GT(panel, 0);
    clickX(panelWindow(), 10, menuBarHeight() / 2);  // "File", the bar's first item
    const ::Window menu = shownWindow("ZtPopupMenu");
    ASSERT_NE(menu, 0u) << "the File menu did not open";
    // Auto start, Hide on startup, a separator, then Exit.
    clickX(menu, 30, rowMiddle({false, false, true}));
    EXPECT_EQ(waitForExit(panel), 0);
}

TEST_F(EndToEndTest, AltFThenXOnTheKeyboardEndsThePanel) {
    const pid_t panel = startShownPanel();
    ASSERT_GT(panel, 0);
    typeChord(panelWindow(), {XK_Alt_L, XK_f});
    const ::Window menu = shownWindow("ZtPopupMenu");
    ASSERT_NE(menu, 0u) << "the File menu did not open";
    typeChord(panelWindow(), {XK_x});  // E&xit
    EXPECT_EQ(waitForExit(panel), 0);
}

TEST_F(EndToEndTest, QuitOnTheTrayIconsMenuEndsTheHiddenPanel) {
    const pid_t panel = startShownPanel();
    ASSERT_GT(panel, 0);
    closeWindow(panelWindow());
    ASSERT_TRUE(waitUntil([&] { return panelWindow() == 0; })) << "the window is still shown";
    const ::Window icon = shownWindow("ZtTrayIcon");
    ASSERT_NE(icon, 0u) << "no tray icon";
    clickX(icon, 16, 16, 3);
    const ::Window menu = shownWindow("ZtPopupMenu");
    ASSERT_NE(menu, 0u) << "the tray icon's menu did not open";
    EXPECT_EQ(waitForExit(panel, 0s), -1) << "the panel ended before Quit";
    // Show Control Panel, a separator, then Quit.
    clickX(menu, 30, rowMiddle({false, true}));
    EXPECT_EQ(waitForExit(panel), 0);
}

// The troubleshooting guide's box is task-modal: while it is up, a click on the other tab does
// nothing (the page stays, and so does the window's size); once it is answered, the same click
// switches the page.
TEST_F(EndToEndTest, AClickOnTheOtherTabWhileTheTroubleshootingBoxIsUpDoesNothing) {
    RECT guide{}, settingsTab{};
    {
        PanelProbe probe(u"diagnostics", true);
        guide = centreOf(probe.rectOf(u"ControlPanelButton"));
        settingsTab = centreOf(probe.rectOf(u"btnAudioSettings"));
    }
    ASSERT_TRUE(startKernel());
    ASSERT_GT(startPanel({"/tab=diagnostics"}), 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
    const ::Window panel = panelWindow();
    auto heightOf = [&](::Window x) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, x, &a) ? a.height : -1;
    };
    const int diagnosticsHeight = heightOf(panel);

    click(panel, guide.left, guide.top);
    ::Window box = 0;
    ASSERT_TRUE(waitUntil([&] { return (box = panelWindow()) != 0 && box != panel; })) << "no box came";
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(display, box, &title) && title);
    EXPECT_STREQ(title, "Quorvane Zentrel Control Panel");
    XFree(title);

    click(panel, settingsTab.left, settingsTab.top);
    // The key comes after the click, so once the box has gone the click has been taken.
    typeChord(box, {XK_Return});
    ASSERT_TRUE(waitUntil([&] { return panelWindow() == panel; })) << "the box did not go";
    EXPECT_EQ(heightOf(panel), diagnosticsHeight);

    click(panel, settingsTab.left, settingsTab.top);
    EXPECT_TRUE(waitUntil([&] { return heightOf(panel) != diagnosticsHeight; })) << "the tab did not switch";
}

TEST_F(EndToEndTest, ATerminatedPanelEndsCleanly) {
    const pid_t panel = startShownPanel();
    ASSERT_GT(panel, 0);
    ::kill(panel, SIGTERM);
    EXPECT_EQ(waitForExit(panel), 0);
}

// The X server goes away under a running panel: the panel ends as File > Exit ends it (zt-kernel
// left running as a panel ended by Exit leaves it), says so in one line on standard error, and
// ends with exit code 1.
TEST_F(EndToEndTest, APanelWhoseDisplayGoesAwayEndsAsFileExitDoesWithExitCode1) {
    const tInfoBar connected = infoBarOf(true);
    ASSERT_TRUE(startKernel());
    // What a panel that ends by its Exit command (which SIGTERM takes) leaves in zt-kernel.
    const pid_t first = startPanel();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntil([&] { return shows(connected); })) << "the device never showed";
    ::kill(first, SIGTERM);
    ASSERT_EQ(waitForExit(first), 0);
    std::this_thread::sleep_for(1s);  // zt-kernel lets go of the panel's connection meanwhile
    const int kernelFds = openDescriptors(kernelPid());
    const int kernelThreads = threads(kernelPid());

    const std::string errorPath = kernel->root() + "/zt1cpl.stderr";
    const pid_t panel = startPanel({}, {}, errorPath);
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(waitUntil([&] { return shows(connected); })) << "the device never showed";
    restartDisplay();
    EXPECT_EQ(waitForExit(panel), 1);
    std::ifstream errors(errorPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(errors, line);) lines.push_back(line);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_EQ(lines.size(), 1u) << all;
    EXPECT_NE(lines[0].find("X display"), std::string::npos) << lines[0];

    EXPECT_EQ(::kill(kernelPid(), 0), 0) << "zt-kernel ended";
    // No more than File > Exit leaves: zt-kernel's own come and go meanwhile.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors(kernelPid()) <= kernelFds; }))
        << "zt-kernel: " << openDescriptors(kernelPid()) << " descriptors, " << kernelFds << " after File > Exit";
    EXPECT_TRUE(waitUntil([&] { return threads(kernelPid()) <= kernelThreads; }))
        << "zt-kernel: " << threads(kernelPid()) << " threads, " << kernelThreads << " after File > Exit";
}

// ---- The pages, with and without a device, against the pictures in reference/

struct tPage {
    const char* name;
    const char16_t* tab;
    bool withDevice;
    // Parts that change from run to run on a real clock (the latency test's figures and the
    // health message they lead to): their place comes from the probe, their pixels are not compared.
    std::vector<const char16_t*> live;
};

void PrintTo(const tPage& page, std::ostream* out) { *out << page.name; }

class PageTest : public PanelProcessTest, public ::testing::WithParamInterface<tPage> {};

TEST_P(PageTest, ThePageLooksAsItsPicture) {
    const tPage& page = GetParam();
    std::vector<RECT> live;
    {
        PanelProbe probe(page.tab, page.withDevice);
        for (const char16_t* id : page.live) live.push_back(probe.rectOf(id));
    }
    ASSERT_TRUE(startKernel());
    if (!page.withDevice) {
        ASSERT_EQ(host::testing::ZtKernelProcess::run({"ctl", "unplug"}), 0);
    }
    ASSERT_GT(startPanel({std::string("/tab=") + (page.tab[0] == u'd' ? "diagnostics" : "settings")}), 0);
    // The first polls may still show the start's state: the picture must come within the time-out.
    waitUntil([&] { return sameAsReference(grab(panelWindow()), page.name, live); }, 10000ms);
    EXPECT_TRUE(matchesReference(grab(panelWindow()), page.name, live));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageTest,
    ::testing::Values(tPage{"audio-settings-device", u"settings", true, {}},
                      tPage{"audio-settings-no-device", u"settings", false, {}},
                      tPage{"diagnostics-device", u"diagnostics", true, {u"readOnlyCurrentLatency", u"readOnlyMaxLatency", u"barLatencyDisplay", u"barInfo"}},
                      tPage{"diagnostics-no-device", u"diagnostics", false, {}}),
    [](const ::testing::TestParamInfo<tPage>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
}  // namespace e2e
