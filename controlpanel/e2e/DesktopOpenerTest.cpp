// The Help menu's links, the manuals beside the program and the troubleshooting guide, opened as
// a user opens them: they reach the desktop's opener (a stand-in on PATH that records what it was
// given), and without an opener the panel says that the guide did not open.
#include "PanelProbe.h"
#include "PanelProcessTest.h"
#include "platform/RegistryStore.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <X11/keysym.h>

namespace e2e {
namespace {

namespace stdfs = std::filesystem;

constexpr char kGuideName[] = "Audio Interfaces Troubleshooting Guide.pdf";

std::string textOfFile(const stdfs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An installation of the panel in a folder of its own: the program (a link to the built one),
// its manual, and the driver's troubleshooting guide that the registry points at.
class DesktopOpenerTest : public PanelProcessTest {
protected:
    void SetUp() override {
        PanelProcessTest::SetUp();
        ASSERT_TRUE(startKernel());
        folder_ = stdfs::path(kernel->root()) / "install";
        const stdfs::path documents = folder_ / "Documentation";
        stdfs::create_directories(documents / "Troubleshooting");
        stdfs::create_directories(folder_ / "bin");
        std::ofstream(documents / "User Manual.pdf") << "%PDF";
        std::ofstream(documents / "Troubleshooting" / kGuideName) << "%PDF";
        panelProgram = (folder_ / "zt1cpl").string();
        std::error_code linked;
        stdfs::create_hard_link(ZT1CPL_PROGRAM, panelProgram, linked);
        if (linked) stdfs::copy_file(ZT1CPL_PROGRAM, panelProgram);

        std::u16string installDir = u"Z:";
        for (char c : folder_.string()) installDir += c == '/' ? u'\\' : static_cast<char16_t>(c);
        platform::RegistryValue value{REG_SZ, {}};
        for (char16_t c : installDir + u'\0') {
            value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
            value.data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        auto& store = platform::RegistryStore::instance();
        const std::u16string key = u"Software\\Quorvane\\Zentrel Driver";
        ASSERT_TRUE(store.createKey(platform::RegistryHive::LocalMachine, key));
        ASSERT_TRUE(store.setValue(platform::RegistryHive::LocalMachine, key, u"InstallDir", value));

        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        PanelProcessTest::TearDown();
    }

    // The opener on PATH: it notes how many arguments it got and the first, and says so on its
    // output.
    void putOpener() {
        const stdfs::path opener = folder_ / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s:%s\\n' \"$#\" \"$1\" >> '" << (folder_ / "opened").string()
                              << "'\necho \"opener: $1\"\n";
        ::chmod(opener.c_str(), 0755);
        ::setenv("PATH", ((folder_ / "bin").string() + ":" + savedPath_).c_str(), 1);
    }
    // Only a folder without an opener on PATH.
    void putNoOpener() { ::setenv("PATH", (folder_ / "bin").c_str(), 1); }

    std::string opened() const { return textOfFile(folder_ / "opened"); }
    std::string panelLog() const { return textOfFile(stdfs::path(kernel->root()) / "log" / "zt1cpl.log"); }
    std::string path(const std::string& relative) const { return (folder_ / relative).string(); }

    // Help, then a row of its menu (Open Manual, a separator, the two links, a separator, About).
    ::Window openHelpMenu() {
        typeChord(panelWindow(), {XK_Alt_L, XK_h});
        return shownWindow("ZtPopupMenu");
    }
    void clickGuide() {
        PanelProbe probe(u"diagnostics", true);
        const RECT r = probe.rectOf(u"ControlPanelButton");
        click(panelWindow(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    stdfs::path folder_;
    std::string savedPath_;
};

// Rows of the menus the stand-in draws: a 1-pixel border, rows 22 high, separators 8.
int menuRowMiddle(std::initializer_list<bool> separatorsAbove) {
    int y = 1;
    for (bool separator : separatorsAbove) y += separator ? 8 : 22;
    return y + 11;
}

}  // namespace

TEST_F(DesktopOpenerTest, ALinkAManualAndTheGuideReachTheDesktopsOpener) {
    putOpener();
    const pid_t pid = startPanel({"/tab=diagnostics"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
    const ::Window panel = panelWindow();

    ::Window help = openHelpMenu();
    ASSERT_NE(help, 0u) << "the Help menu did not open";
    clickX(help, 30, menuRowMiddle({false, true}));  // Visit Zentrel on the web
    const std::string link = "1:https://zentrel.example.com/\n";
    EXPECT_TRUE(waitUntil([&] { return opened() == link; })) << opened();

    help = openHelpMenu();
    ASSERT_NE(help, 0u) << "the Help menu did not open again";
    clickX(help, 30, menuRowMiddle({}));  // Open Manual
    ::Window manuals = 0;
    ASSERT_TRUE(waitUntil([&] { return (manuals = shownWindow("ZtPopupMenu")) != help && manuals != 0; }))
        << "the manuals' menu did not open";
    clickX(manuals, 30, menuRowMiddle({}));
    const std::string manual = link + "1:" + path("Documentation/User Manual.pdf") + "\n";
    EXPECT_TRUE(waitUntil([&] { return opened() == manual; })) << opened();

    clickGuide();
    const std::string guide = manual + "1:" + path(std::string("Documentation/Troubleshooting/") + kGuideName) + "\n";
    EXPECT_TRUE(waitUntil([&] { return opened() == guide; })) << opened();
    EXPECT_EQ(panelWindow(), panel) << "a box came for a guide that opened";
    // What the opener says goes to the panel's log.
    EXPECT_TRUE(waitUntil([&] { return panelLog().find("opener: https://zentrel.example.com/") != std::string::npos; }))
        << panelLog();

    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0);
}

TEST_F(DesktopOpenerTest, WithoutAnOpenerTheGuidesBoxSaysItDidNotOpen) {
    putNoOpener();
    const std::string errors = (folder_ / "zt1cpl.stderr").string();
    const pid_t pid = startPanel({"/tab=diagnostics"}, {}, errors);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
    const ::Window panel = panelWindow();
    clickGuide();
    ::Window box = 0;
    ASSERT_TRUE(waitUntil([&] { return (box = panelWindow()) != panel && box != 0; })) << "no box came";
    // The box is the panel's own "Error opening Troubleshoot.pdf.": the shell was asked, and said
    // why nothing opened.
    const std::string said =
        "shell: nothing opens " + path(std::string("Documentation/Troubleshooting/") + kGuideName) +
        ": xdg-open is not on PATH\n";
    EXPECT_NE(textOfFile(errors).find(said), std::string::npos) << textOfFile(errors);
    EXPECT_NE(panelLog().find(said), std::string::npos) << panelLog();
    typeChord(box, {XK_Return});
    ASSERT_TRUE(waitUntil([&] { return panelWindow() == panel; })) << "the box did not go";
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0);
}

}  // namespace e2e
