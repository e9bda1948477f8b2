// The program in this process from its entry to its end: what it shows at start, its command
// line, its menus and tray commands, its manuals, the close button and both ways out.
#include "AutostartEntry.h"
#include "ProgramFixture.h"

#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/ControlPanel.h"
#include "QV/Tessel/Button.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/TrayIcon.h"
#include "platform/PlatformRoot.h"
#include "platform/RegistryStoreTesting.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace cpltest {
namespace {

using QV::ControlPanelApp;

// A named icon answers its name; a numbered one answers "#" and its digit, so resource id 1 gives
// "#1".
std::u16string iconName(HICON icon) {
    platform::testing::tIconIdentity identity{};
    if (!platform::testing::iconIdentity(icon, identity)) return u"(none)";
    return identity.name.empty() ? u"#" + std::u16string(1, char16_t(u'0' + identity.id)) : identity.name;
}

std::vector<std::u16string> texts(const std::vector<tMenuItem>& items) {
    std::vector<std::u16string> out;
    for (const tMenuItem& item : items) out.push_back(item.text);
    return out;
}

// Separators show as "-", the same form menuItems gives, so both menus compare against the same
// kind of list.
std::vector<std::u16string> trayMenu() {
    std::vector<std::u16string> out;
    for (const auto& item : QV::UIA::TrayIcon::getInstance().getItems())
        out.push_back(item.separator ? u"-" : item.text);
    return out;
}

TEST_F(ProgramTest, StartsWithoutADeviceShowingTheWindowMenusAndTrayIcon) {
    ASSERT_TRUE(startProgram());
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_TRUE(window()->isShown());
    WCHAR title[100] = {};
    GetWindowTextW(hwnd(), title, 100);
    EXPECT_EQ(std::u16string(title), u"Quorvane Zentrel Control Panel");
    // The window's large icon must be the one with resource id 1.
    EXPECT_EQ(iconName(reinterpret_cast<HICON>(SendMessageW(hwnd(), WM_GETICON, ICON_BIG, 0))), u"#1");
    // A fixed size: no resizing frame, no maximise box.
    const LONG style = GetWindowLongW(hwnd(), GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);

    EXPECT_EQ(texts(menuItems(GetMenu(hwnd()))), (std::vector<std::u16string>{u"&File", u"&View", u"&Help"}));
    const auto file = menuItems(openMenu(u"&File"));
    // The third item is the separator, so its id is not checked.
    EXPECT_EQ(texts(file), (std::vector<std::u16string>{u"Enable auto start on login", u"Hide Window on Startup", u"-",
                                                        u"E&xit"}));
    EXPECT_EQ(file[0].id, 40000u);
    EXPECT_EQ(file[1].id, 40001u);
    EXPECT_EQ(file[3].id, 30002u);
    const auto view = menuItems(openMenu(u"&View"));
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view[0].id, 40028u);
    EXPECT_EQ(view[0].text, u"Show Tooltips");
    // No Documentation folder: no manuals and no separator for them.
    const auto help = menuItems(openMenu(u"&Help"));
    EXPECT_EQ(texts(help), (std::vector<std::u16string>{u"Visit Zentrel on the web", u"Visit the Knowledge Base", u"-",
                                                        u"&About Zentrel Control Panel"}));
    EXPECT_EQ(help[0].id, 40003u);
    EXPECT_EQ(help[3].id, 30003u);

    const auto icons = platform::testing::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, u"Quorvane Zentrel Control Panel");
    EXPECT_EQ(iconName(icons[0].icon), u"SYSTEMTRAY");

    // The device object is made even without hardware, and then stays closed.
    ASSERT_NE(ControlPanelApp::getDevice(), nullptr);
    EXPECT_FALSE(ControlPanelApp::getDevice()->isOpen());
    EXPECT_TRUE(window()->getShowTooltips());
}

TEST_F(ProgramTest, TheStartPageComesFromTheTabSwitch) {
    using QV::DRV::GUI::ControlPanel;
    struct Case {
        std::u16string commandLine;
        std::u16string startTab;
        std::int32_t page;
    } cases[] = {
        {u"zt1cpl.exe /tab=diagnostics", u"diagnostics", ControlPanel::Diagnostics},
        {u"zt1cpl.exe -tab=Diagnostics", u"Diagnostics", ControlPanel::Diagnostics},  // the screen lower-cases it
        {u"zt1cpl.exe /TAB=diagnostics", u"", ControlPanel::AudioSettings},           // the prefix is exact
        {u"zt1cpl.exe tab=diagnostics", u"", ControlPanel::AudioSettings},            // not a switch
        {u"zt1cpl.exe /tab=settings -tab=diagnostics", u"diagnostics", ControlPanel::Diagnostics},
    };
    // Each case is a full start and exit, so every command line is parsed by a fresh start.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine.begin(), c.commandLine.end()));
        ASSERT_TRUE(startProgram(c.commandLine));
        EXPECT_EQ(app()->getCommandLineInfo().startTab, c.startTab);
        EXPECT_EQ(window()->getScreen()->getCurrentTab(), c.page);
        exitProgram();
    }
}

// The client size read right after the start must equal the size 400 ms later, in both the default
// and the diagnostics start.
TEST_F(ProgramTest, TheWindowHasItsPagesSizeBeforeItsFirstTick) {
    for (const std::u16string commandLine : {u"zt1cpl.exe", u"zt1cpl.exe /tab=diagnostics"}) {
        SCOPED_TRACE(std::string(commandLine.begin(), commandLine.end()));
        ASSERT_TRUE(startProgram(commandLine));
        RECT before{};
        // Read directly after startProgram, before any further pump runs the clock.
        GetClientRect(hwnd(), &before);
        pump(400);  // ten ticks: the layout has settled
        RECT after{};
        GetClientRect(hwnd(), &after);
        EXPECT_GT(after.bottom, 0);
        EXPECT_EQ(before.right, after.right);
        EXPECT_EQ(before.bottom, after.bottom);
        exitProgram();
    }
}

TEST_F(ProgramTest, StartMinimisedShowsOnlyTheTrayIconUntilShown) {
    // Set before the start, so the program reads it as the hidden-start setting.
    writeDword(u"StartMinimized", 1);
    ASSERT_TRUE(startProgram());
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(window()->isShown());
    ASSERT_EQ(platform::testing::trayIcons().size(), 1u);
    // The tray menu is rebuilt by this command, so trayMenu() reads items that match the window's
    // current state.
    command(ControlPanelApp::UpdateTrayMenu);
    EXPECT_EQ(trayMenu(), (std::vector<std::u16string>{u"Show Control Panel", u"-", u"Quit"}));

    // A double-click on the icon shows the window.
    const auto icon = platform::testing::trayIcons()[0];
    // The three messages of a double-click on the icon.
    ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}));
    pump();
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_TRUE(window()->isShown());
    command(ControlPanelApp::UpdateTrayMenu);
    EXPECT_EQ(trayMenu().front(), u"Hide Control Panel");

    // Shown, a double-click leaves it shown; behind another program's window, it brings it to the
    // front.
    ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}));
    pump();
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(IsIconic(hwnd()));
    // With another program active the foreground window is null, so the next check shows that the
    // double-click brings the window back to the front.
    platform::testing::activateOtherApplication();
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}));
    pump();
    EXPECT_EQ(GetForegroundWindow(), hwnd());
    EXPECT_TRUE(IsWindowVisible(hwnd()));
}

// A start with only the tray icon says so, once, on standard error and in the log, with the way
// back to the window; a shown start says nothing.
TEST_F(ProgramTest, AHiddenStartSaysWhereTheWindowIsAndHowToShowIt) {
    // Two runs in one test, hidden and then shown; each gets a new module and its own log.
    for (DWORD hidden : {0, 1}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        module.reset();  // the module of the last run goes before the next is made
        module = std::make_unique<ProgramModule>();
        std::string error;
        // A log of its own: the suite's tests share their platform root.
        std::FILE* log = platform::openPrivateLog("hidden-start.log", error);
        ASSERT_NE(log, nullptr) << error;
        module->setLogFile(log);
        writeDword(u"StartMinimized", hidden);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(startProgram());
        pump(40);
        exitProgram();
        // Holds only what was written to standard error between the capture and here: the start,
        // one 40 ms pump and the exit.
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(told, hidden ? "zt1cpl: the window starts hidden (File > Hide Window on Startup); double-click the "
                                 "tray icon, or run zt1cpl again, to show it\n"
                               : "");
    }
    const auto logPath = std::filesystem::path(platform::platformRoot()) / "log" / "hidden-start.log";
    std::ifstream in(logPath);
    // Read after both runs: the hidden run's line must be in the file, so a search is used instead
    // of an exact match.
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(logged.find("zt1cpl: the window starts hidden"), std::string::npos) << logged;
    // Removed because the root is shared, so no later test sees this file.
    std::filesystem::remove(logPath);
}

TEST_F(ProgramTest, TheCloseButtonHidesTheWindowAndTheTrayBringsItBack) {
    ASSERT_TRUE(startProgram());
    RECT before{};
    GetWindowRect(hwnd(), &before);
    // The close box hides the window: it stays a window, is not visible and the program does not
    // quit.
    SendMessageW(hwnd(), WM_CLOSE, 0, 0);
    pump();
    ASSERT_TRUE(IsWindow(hwnd()));
    EXPECT_FALSE(IsWindowVisible(hwnd()));
    EXPECT_FALSE(app()->quitFlag);
    // The tray menu is rebuilt before it opens: it offers to show the window again.
    const auto icon = platform::testing::trayIcons()[0];
    // The next popup menu answers ShowWindow as if that item were clicked; the right-click below
    // opens it.
    platform::testing::answerNextPopupMenu(ControlPanelApp::ShowWindow);
    ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id, {WM_RBUTTONDOWN, WM_RBUTTONUP}));
    pump();
    EXPECT_EQ(trayMenu(), (std::vector<std::u16string>{u"Show Control Panel", u"-", u"Quit"}));
    EXPECT_TRUE(IsWindowVisible(hwnd()));
    RECT after{};
    GetWindowRect(hwnd(), &after);
    // The window comes back at the same place and size it had before it was hidden.
    EXPECT_EQ(std::vector<LONG>({before.left, before.top, before.right, before.bottom}),
              std::vector<LONG>({after.left, after.top, after.right, after.bottom}));
    EXPECT_EQ(GetForegroundWindow(), hwnd());
}

// Every way the window is shown or hidden, the program's own and a second instance's, leaves the
// tray menu offering the other, and that item then does what it says.
TEST_F(ProgramTest, TheTrayMenuOffersToShowOrHideWhateverShowedOrHidTheWindow) {
    // Each case starts the program, takes its ways in order with a pump after each, then checks
    // the state and the tray menu's first item.
    enum eWay { CloseBox, TrayHide, TrayShow, DoubleClick, HandOver, Minimise };
    struct Case {
        const char* name;
        bool startMinimised;
        std::vector<eWay> ways;
        bool shown;
    } cases[] = {
        {"started", false, {}, true},
        {"started minimised", true, {}, false},
        {"close box", false, {CloseBox}, false},
        {"tray Hide", false, {TrayHide}, false},
        {"close box, tray Show", false, {CloseBox, TrayShow}, true},
        {"close box, double-click", false, {CloseBox, DoubleClick}, true},
        {"close box, hand-over", false, {CloseBox, HandOver}, true},
        {"started minimised, hand-over", true, {HandOver}, true},
        {"close box, hand-over, tray Hide", false, {CloseBox, HandOver, TrayHide}, false},
        {"tray Hide, hand-over, close box, double-click", false, {TrayHide, HandOver, CloseBox, DoubleClick}, true},
        // Minimised (as a window manager minimises it), the window is not shown until restored.
        {"minimised", false, {Minimise}, false},
        {"minimised, double-click", false, {Minimise, DoubleClick}, true},
        {"minimised, tray Show", false, {Minimise, TrayShow}, true},
        {"minimised, close box, tray Show", false, {Minimise, CloseBox, TrayShow}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDword(u"StartMinimized", c.startMinimised ? 1 : 0);
        ASSERT_TRUE(startProgram());
        const auto icon = platform::testing::trayIcons().at(0);
        // The assertion inside the lambda returns only from the lambda, so a failed click does not
        // end the loop.
        auto trayCommand = [&](UINT command) {
            platform::testing::answerNextPopupMenu(command);
            ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id, {WM_RBUTTONDOWN, WM_RBUTTONUP}));
        };
        for (eWay way : c.ways) {
            switch (way) {
            // Posted, not sent, so the message reaches the window in the pump after the switch.
            case CloseBox: PostMessageW(hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0); break;
            case TrayHide: trayCommand(ControlPanelApp::HideWindow); break;
            case TrayShow: trayCommand(ControlPanelApp::ShowWindow); break;
            case DoubleClick:
                ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id,
                                                             {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}));
                break;
            case HandOver:
                // What a second instance does to the running one's window before it ends.
                if (IsIconic(hwnd()) || !IsWindowVisible(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
                SetForegroundWindow(hwnd());
                break;
            case Minimise: PostMessageW(hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
            }
            pump();
        }
        // A minimised window counts as not shown, even though it is still visible.
        EXPECT_EQ(IsWindowVisible(hwnd()) && !IsIconic(hwnd()), c.shown);
        // Answering 0 cancels the menu, so nothing changes except that it is rebuilt.
        trayCommand(0);  // opened and cancelled: the menu was rebuilt before it opened
        pump();
        EXPECT_EQ(trayMenu(), (std::vector<std::u16string>{c.shown ? u"Hide Control Panel" : u"Show Control Panel", u"-",
                                                           u"Quit"}));
        // Every case ends the program, so the next case starts fresh with its own StartMinimized
        // value.
        exitProgram();
    }
}

TEST_F(ProgramTest, SettingsCommandsWriteTheRegistryAndTheMenusShowIt) {
    ASSERT_TRUE(startProgram());
    HMENU file = openMenu(u"&File");
    EXPECT_FALSE(isChecked(file, ControlPanelApp::AutoStart));

    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::AutoStart));
    pump();
    const std::u16string program = windowsPath(programFolder / "zt1cpl.exe");
    // The run value is the program's path in quotes.
    EXPECT_EQ(runValue(), u"\"" + program + u"\"");
    // What a desktop here starts at login: the run of this build, on this root.
    std::ifstream entry(QV::autostart::entryPath());
    std::ostringstream entryText;
    entryText << entry.rdbuf();
    // The login entry must start this build's runner with the same platform root, so the program
    // that starts at login uses this root's registry.
    EXPECT_EQ(entryText.str(), QV::autostart::entryText({"env", "ZT_PLATFORM_ROOT=" + platform::platformRoot(),
                                                         std::string(ZT_BUILD_DIR) + "/run/zt-run"}));
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::HideOnStartup));
    pump();
    file = openMenu(u"&File");
    EXPECT_TRUE(isChecked(file, ControlPanelApp::AutoStart));
    EXPECT_TRUE(isChecked(file, ControlPanelApp::HideOnStartup));
    // The entry removed by other means (the desktop's own settings): the item shows off, and turning
    // it on writes both again.
    ASSERT_TRUE(std::filesystem::remove(QV::autostart::entryPath()));
    EXPECT_FALSE(isChecked(openMenu(u"&File"), ControlPanelApp::AutoStart));
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::AutoStart));
    pump();
    EXPECT_TRUE(QV::autostart::exists());
    EXPECT_TRUE(isChecked(openMenu(u"&File"), ControlPanelApp::AutoStart));

    // The third choice turns auto start off: the key remains, so runValue answers "(none)" and not
    // "(no key)".
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::AutoStart));
    pump();
    EXPECT_EQ(runValue(), u"(none)");
    EXPECT_FALSE(QV::autostart::exists());
    EXPECT_FALSE(isChecked(openMenu(u"&File"), ControlPanelApp::AutoStart));

    // Tool tips: the registry value and the screen's switch follow, the check mark too.
    EXPECT_TRUE(isChecked(openMenu(u"&View"), ControlPanelApp::ShowTooltips));
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::ShowTooltips));
    pump();
    EXPECT_FALSE(window()->getShowTooltips());
    EXPECT_FALSE(isChecked(openMenu(u"&View"), ControlPanelApp::ShowTooltips));
    // Another program switches them on again: the next menu shows it.
    writeDword(u"ShowTooltips", 1);
    EXPECT_TRUE(isChecked(openMenu(u"&View"), ControlPanelApp::ShowTooltips));
}

// On a read-only disk the toggles store nothing: the check marks and the tool-tip switch keep what
// is stored, and the program's log and standard error tell it once.
TEST_F(ProgramTest, ASettingThatCannotBeStoredKeepsItsCheckMarkAndIsLoggedOnce) {
    std::string error;
    std::FILE* log = platform::openPrivateLog("zt1cpl.log", error);
    ASSERT_NE(log, nullptr) << error;
    module->setLogFile(log);
    ASSERT_TRUE(startProgram());
    // From here on every registry write fails with EROFS.
    platform::setRegistryWriteFailure(EROFS);
    ::testing::internal::CaptureStderr();
    // Two rounds of two commands give four failed writes, yet one line is expected on standard
    // error and in the log.
    for (int round = 0; round < 2; ++round) {
        for (auto command : {ControlPanelApp::ShowTooltips, ControlPanelApp::HideOnStartup}) {
            ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), command));
            pump();
        }
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    // Cleared before the menus are read and the program exits, so those steps are not affected by
    // the failure.
    platform::setRegistryWriteFailure(0);
    // Tool tips stay on and Hide on Startup stays off, the values that were stored before the
    // failed writes.
    EXPECT_TRUE(isChecked(openMenu(u"&View"), ControlPanelApp::ShowTooltips));
    EXPECT_TRUE(window()->getShowTooltips());
    EXPECT_FALSE(isChecked(openMenu(u"&File"), ControlPanelApp::HideOnStartup));
    exitProgram();

    const std::string line = "registry: cannot store a change to HKEY_CURRENT_USER\\Software\\Quorvane\\Zentrel "
                             "Control Panel in " +
                             (std::filesystem::path(platform::platformRoot()) / "registry" / "user.hive.log").string() +
                             ": Read-only file system\n";
    EXPECT_EQ(told, line);
    std::ifstream in(std::filesystem::path(platform::platformRoot()) / "log" / "zt1cpl.log");
    const std::string logged((std::istreambuf_iterator<char>(in)), {});
    // As in the skin test, the first 20 characters are taken as the time stamp and cut off.
    EXPECT_EQ(logged.size() > 20 ? logged.substr(20) : logged, line) << "one line after its time stamp";
}

TEST_F(ProgramTest, TheAboutCommandShowsTheScreensAboutPanel) {
    ASSERT_TRUE(startProgram());
    ASSERT_FALSE(window()->getScreen()->getAboutPanel()->isVisible());
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::About));
    pump();
    EXPECT_TRUE(window()->getScreen()->getAboutPanel()->isVisible());
}

TEST_F(ProgramTest, TheWebPagesOpenThroughTheShell) {
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::VisitProductPage));
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::VisitKnowledgeBase));
    // SetUp put the shell in record mode, so both pages are listed in shellCalls() and nothing
    // opens.
    pump();
    const auto calls = platform::testing::shellCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].verb, u"open");
    EXPECT_EQ(calls[0].file, u"https://zentrel.example.com/");
    EXPECT_EQ(calls[1].file, u"https://zentrel.example.com/knowledge-base/");
    EXPECT_TRUE(platform::testing::messageBoxes().empty());

    // Nothing opens the page (no browser): the user is told which did not open.
    platform::testing::answerShellExecute({SE_ERR_NOASSOC});
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), ControlPanelApp::VisitKnowledgeBase));
    pump();
    ASSERT_EQ(platform::testing::messageBoxes().size(), 1u);
    EXPECT_EQ(platform::testing::messageBoxes()[0].text, u"Error opening https://zentrel.example.com/knowledge-base/.");
}

// Runs with 0, 1 and 25 manuals, so the test covers no manuals, one, and more than the Help menu
// can list.
class ManualsTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(ManualsTest, TheHelpMenuListsTheManualsBesideTheProgram) {
    const int count = GetParam();
    std::filesystem::create_directories(programFolder / "Documentation");
    // A text file in the folder; the listed count below must not include it.
    std::ofstream(programFolder / "Documentation" / "notes.txt") << "not a manual";
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Zero-padded names, "Manual 01.pdf" to "Manual 25.pdf", so the first manual is named
        // "Manual 01.pdf".
        std::snprintf(name, sizeof name, "Manual %02d.pdf", i + 1);
        std::ofstream(programFolder / "Documentation" / name) << "%PDF";
    }
    ASSERT_TRUE(startProgram());
    const auto help = menuItems(openMenu(u"&Help"));
    // The number of manual items is capped at kMaxManuals.
    const std::size_t listed = std::min<std::size_t>(count, ControlPanelApp::kMaxManuals);
    if (count == 0) {
        EXPECT_EQ(help.front().id, 40003u);
        EXPECT_EQ(help.size(), 4u);
    } else {
        // With manuals, "Open Manual" and a separator come first, so the four items of the plain
        // Help menu become six.
        ASSERT_EQ(help.size(), 6u);
        EXPECT_EQ(help[0].text, u"Open Manual");
        EXPECT_EQ(help[1].text, u"-");
        const auto manuals = menuItems(help[0].subMenu);
        ASSERT_EQ(manuals.size(), listed);
        EXPECT_EQ(manuals[0].text, u"Manual 01.pdf");
        // The manual ids run on from 40005 in the order of the list.
        for (std::size_t n = 0; n < listed; ++n) EXPECT_EQ(manuals[n].id, 40005u + n);
    }

    // Each manual's command opens it; the first id past the list is not a manual.
    if (count) {
        ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), 40005));
        pump();
        const auto calls = platform::testing::shellCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].verb, u"open");
        EXPECT_EQ(calls[0].file, windowsPath(programFolder / "Documentation" / "Manual 01.pdf"));
    }
    platform::testing::clearShellCalls();
    if (listed < ControlPanelApp::kMaxManuals) {
        // The id just past the last manual is not a manual, so the command is not handled and
        // opens nothing.
        EXPECT_FALSE(command(40005 + static_cast<std::uint32_t>(listed)));
    }
    EXPECT_TRUE(platform::testing::shellCalls().empty());
    // With more manuals than ids, the commands after them stay the window's: Hide, then Show.
    if (count > static_cast<int>(ControlPanelApp::kMaxManuals)) {
        command(ControlPanelApp::HideWindow);
        EXPECT_FALSE(IsWindowVisible(hwnd()));
        command(ControlPanelApp::ShowWindow);
        EXPECT_TRUE(IsWindowVisible(hwnd()));
        EXPECT_TRUE(platform::testing::shellCalls().empty());
    }
}

// The empty first argument gives the instantiation no prefix.
INSTANTIATE_TEST_SUITE_P(, ManualsTest, ::testing::Values(0, 1, 25));

TEST_F(ProgramTest, AnAmpersandInAManualsNameIsShownAsWrittenAndOpensThatFile) {
    std::filesystem::create_directories(programFolder / "Documentation");
    for (const char* name : {"AT&T Guide.pdf", "R&&D.pdf"})
        std::ofstream(programFolder / "Documentation" / name) << "%PDF";
    ASSERT_TRUE(startProgram());
    const auto help = menuItems(openMenu(u"&Help"));
    const auto manuals = menuItems(help.at(0).subMenu);
    ASSERT_EQ(manuals.size(), 2u);
    // Each '&' doubled shows as one '&' and underlines nothing.
    std::set<std::u16string> shown{manuals[0].text, manuals[1].text};
    // Each '&' in the file name is doubled in the menu: "AT&T" shows as "AT&&T", and "R&&D" as
    // "R&&&&D".
    EXPECT_EQ(shown, (std::set<std::u16string>{u"AT&&T Guide.pdf", u"R&&&&D.pdf"}));
    // The order of the two items is not fixed, so the guide's id is chosen by its text.
    const UINT guide = manuals[0].text == u"AT&&T Guide.pdf" ? manuals[0].id : manuals[1].id;
    ASSERT_TRUE(platform::testing::chooseMenuCommand(hwnd(), guide));
    pump();
    const auto calls = platform::testing::shellCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The shell gets the file name as it is on disk, with a single '&'.
    EXPECT_EQ(calls[0].file, windowsPath(programFolder / "Documentation" / "AT&T Guide.pdf"));
}

TEST_F(ProgramTest, ExitFromTheMenuEndsTheProgramAndRemovesTheTrayIcon) {
    // The Exit command must also work while the window is hidden.
    writeDword(u"StartMinimized", 1);  // also while the window is hidden
    ASSERT_TRUE(startProgram());
    HWND main = hwnd();
    ASSERT_TRUE(platform::testing::chooseMenuCommand(main, +QV::UIA::eCommand::Exit));
    pump();
    EXPECT_TRUE(app()->quitFlag);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(app()->getMainWindow(), nullptr);
    EXPECT_TRUE(platform::testing::trayIcons().empty());
    // exitProgram sends no second Exit because quitFlag is already set; after the module exits, no
    // device object is left.
    exitProgram();
    EXPECT_EQ(ControlPanelApp::getDevice(), nullptr);
}

TEST_F(ProgramTest, QuitFromTheTrayEndsTheProgram) {
    ASSERT_TRUE(startProgram());
    HWND main = hwnd();
    const auto icon = platform::testing::trayIcons()[0];
    // The tray menu's next popup answers Exit, the same command as File > Exit.
    platform::testing::answerNextPopupMenu(+QV::UIA::eCommand::Exit);
    ASSERT_TRUE(platform::testing::clickTrayIcon(icon.window, icon.id, {WM_RBUTTONDOWN, WM_RBUTTONUP}));
    pump();
    EXPECT_TRUE(app()->quitFlag);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(platform::testing::trayIcons().empty());
}

}  // namespace
}  // namespace cpltest
