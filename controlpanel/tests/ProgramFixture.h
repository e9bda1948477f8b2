#pragma once
// The program started in this process as its entry starts it, on the stepped clock: the
// control panel's module with the program placed in a folder of the test's own (for its
// "Documentation" folder), the registry of one platform root that the process's settings keep,
// and helpers that read the menus, pump the messages and end the program.
#include "QV/ControlPanelApp.h"
#include "QV/ControlPanelAppModule.h"
#include "QV/ControlPanelWindow.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/FreshRoot.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cpltest {

// The module, with the program's file placed where a test wants it.
class ProgramModule : public QV::ControlPanelAppModule {
public:
    void placeProgram(const QV::GP::String& path) { modulePath_.setPath(path); }
};

// One menu item: its id (0 for a separator or sub-menu), its text, and its sub-menu.
struct tMenuItem {
    UINT id;
    std::u16string text;
    HMENU subMenu;
};
std::vector<tMenuItem> menuItems(HMENU menu);
bool isChecked(HMENU menu, UINT id);

// A path of this machine in the stand-in's form (drive Z: is the root).
std::u16string windowsPath(const std::filesystem::path& path);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the module as the entry does, with the given command line; the result of the
    // module's initialize.
    bool startProgram(const std::u16string& commandLine = u"zt1cpl.exe");
    // Ends the program as File > Exit does, then stops it as the entry does after its loop.
    void exitProgram();
    // Delivers what is queued and lets the clock run on.
    void pump(int milliseconds = 0);
    // A command as a menu or the tray sends it to the application.
    bool command(std::uint32_t id);

    QV::ControlPanelApp* app() const;
    QV::ControlPanelWindow* window() const;
    HWND hwnd() const;
    // Opens the window's menu whose title this is, as a click on it does (the check marks are
    // asked for then), and answers its items.
    HMENU openMenu(const std::u16string& title);

    void writeDword(const char16_t* name, DWORD value);
    std::u16string runValue();

    // The folder of the program's file; its Documentation folder holds the manuals.
    std::filesystem::path programFolder;
    std::unique_ptr<ProgramModule> module;
    bool running = false;
};

}  // namespace cpltest
