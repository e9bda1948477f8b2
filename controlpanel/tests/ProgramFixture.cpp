/*
 * Starts and drives the control panel program inside the test process for every ProgramTest. SetUp
 * points the platform at one shared root, puts the clock in stepped mode, resets the window, tray
 * and shell records, gives each test its own empty program folder and deletes the settings values
 * the program reads; TearDown ends a running program and undoes those switches. startProgram and
 * exitProgram bracket one run, and pump moves the clock on and dispatches what is queued between
 * steps. The other helpers read menus, send commands, and read or write the registry.
 */
#include "ProgramFixture.h"
#include "platform/PlatformRoot.h"

#include "QV/ControlPanelSettings.h"
#include "QV/UIA/Events.h"

#include "DETAIL/HandOverWindow.h"
#include "platform/Dispatcher.h"

namespace cpltest {
namespace {

// The settings object of the process keeps its keys open for the whole run, so every program
// test shares one platform root.
const platform::FreshRoot& programRoot() {
    // A function-local static, made on first use and kept for the rest of the process, so every
    // test in the process gets the same root.
    static platform::FreshRoot root;
    return root;
}

const std::u16string kSettingsPath = u"Software\\Quorvane\\Zentrel Control Panel";

// Does nothing when the key cannot be opened, so clearing a value that was never written is
// harmless.
void deleteValue(const std::u16string& path, const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

}  // namespace

// Reads the items by position; a separator gets id 0 and text "-", and an item with a sub-menu
// gets id 0 and keeps its handle.
std::vector<tMenuItem> menuItems(HMENU menu) {
    std::vector<tMenuItem> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
        info.dwTypeData = text;
        // One character less than the buffer, so the text always has room for its terminating
        // zero.
        info.cch = 255;
        GetMenuItemInfoW(menu, i, TRUE, &info);
        const bool separator = info.fType & MFT_SEPARATOR;
        items.push_back({separator || info.hSubMenu ? 0u : info.wID, separator ? u"-" : std::u16string(text),
                         info.hSubMenu});
    }
    return items;
}

bool isChecked(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED; }

std::u16string windowsPath(const std::filesystem::path& path) {
    std::u16string out = u"Z:";
    for (char c : path.string()) out += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return out;
}

// The root variable is set first, before anything reads the registry or the platform root.
void ProgramTest::SetUp() {
    const std::string root = programRoot().path().string();
    platform::setRootVariable(root.c_str());
    platform::Clock::setMode(platform::ClockMode::Stepped);
    platform::testing::resetUser();
    platform::testing::resetTray();
    platform::testing::clearShellCalls();
    platform::testing::setShellExecute(platform::testing::eShellExecute::Records);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets a folder named after its suite and test, such as
    // programs/ProgramTest.TheWebPagesOpenThroughTheShell, emptied here so files from an earlier
    // run do not count.
    programFolder = programRoot().path() / "programs" / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(programFolder);
    std::filesystem::create_directories(programFolder);
    // The root and its registry are shared by all tests, so the values one test wrote are deleted
    // here and each test starts from the program's defaults.
    for (const char16_t* name : {u"StartMinimized", u"ShowTooltips"}) deleteValue(kSettingsPath, name);
    deleteValue(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel");
    module = std::make_unique<ProgramModule>();
}

// The program is ended before its module goes, and the clock and shell are put back to their real
// behaviour last.
void ProgramTest::TearDown() {
    if (running) exitProgram();
    module.reset();
    // handOverWindow() returns a reference, so setting it to null here clears the stored handle
    // and not just a copy.
    if (HWND& handOver = QV::UIA::DETAIL::handOverWindow()) {
        DestroyWindow(handOver);
        handOver = nullptr;
    }
    platform::testing::resetCommandLine();
    platform::testing::resetTray();
    platform::testing::resetUser();
    platform::testing::setShellExecute(platform::testing::eShellExecute::Opens);
    platform::Clock::setMode(platform::ClockMode::Real);
}

// The command line is set before the module starts, and the program's path is set after
// startModule and before initModule, so the start finds the Documentation folder in the test's own
// folder.
bool ProgramTest::startProgram(const std::u16string& commandLine) {
    platform::testing::setCommandLine(commandLine);
    QV::UIA::startModule(GetModuleHandleW(nullptr));
    module->placeProgram(windowsPath(programFolder / "zt1cpl.exe"));
    // Marked as running before initModule, so TearDown still ends the program when the start
    // fails.
    running = true;
    const bool started = QV::UIA::initModule();
    pump();
    return started;
}

void ProgramTest::exitProgram() {
    // Exit is not sent again when the program has already quit, as after a test's own Exit
    // command.
    if (app() && !app()->quitFlag) command(+QV::UIA::eCommand::Exit);
    pump();
    QV::UIA::exitModule();
    running = false;
}

// The clock jumps by the whole amount in one step, then messages are dispatched until the queue is
// empty; pump(0) only empties the queue.
void ProgramTest::pump(int milliseconds) {
    platform::Clock::advance(static_cast<platform::Ticks>(milliseconds) * platform::kTicksPerMillisecond);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// False when there is no application, and otherwise the application's answer to the command event.
bool ProgramTest::command(std::uint32_t id) {
    return app() && app()->handleEvent(+QV::UIA::eEvent::Command, &id, 0);
}

// Null when no application exists or it is not a ControlPanelApp.
QV::ControlPanelApp* ProgramTest::app() const {
    return dynamic_cast<QV::ControlPanelApp*>(QV::UIA::AppModule::getApplication());
}

QV::ControlPanelWindow* ProgramTest::window() const { return app() ? app()->getMainWindow() : nullptr; }

HWND ProgramTest::hwnd() const { return window() ? window()->getHandle() : nullptr; }

// WM_INITMENUPOPUP lets the window set the check marks as it would on a real click, so the items
// read afterwards show the current state.
HMENU ProgramTest::openMenu(const std::u16string& title) {
    HMENU bar = GetMenu(hwnd());
    for (const tMenuItem& item : menuItems(bar))
        if (item.text == title) {
            SendMessageW(hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.subMenu), 0);
            return item.subMenu;
        }
    ADD_FAILURE() << "no menu " << std::string(title.begin(), title.end());
    return nullptr;
}

void ProgramTest::writeDword(const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    // Creates the settings key when it is missing; a failure ends this helper through the
    // assertion.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

std::u16string ProgramTest::runValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ControlPanelSettings::kRunKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return u"(no key)";
    WCHAR text[600] = {};
    // Two bytes less than the buffer, so the last character stays zero and the text ends even when
    // the stored value has no terminator.
    DWORD size = sizeof text - 2, type = 0;
    const LSTATUS status =
        RegQueryValueExW(key, u"Quorvane Zentrel Control Panel", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // "(no key)" means the run key is missing, "(none)" that the key exists but holds no value for
    // the program.
    return status == ERROR_SUCCESS ? std::u16string(text) : u"(none)";
}

}  // namespace cpltest
