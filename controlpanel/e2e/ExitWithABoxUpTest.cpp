// An exit asked for while the troubleshooting guide's box is up ends the panel as File > Exit
// does, box and all: Quit on the tray icon's menu, the system's SIGTERM and SIGINT, SIGHUP and
// the X server going away (those two with exit code 1).
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include <csignal>
#include <cstdio>
#include <functional>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class ExitWithABoxUpTest : public PanelProcessTest {
protected:
    // The panel on its Diagnostics page with the guide's box up; its process id, 0 when the box
    // did not come.
    pid_t panelWithItsBoxUp() {
        const pid_t pid = startPanel({"/tab=diagnostics"});
        if (pid <= 0 || !waitUntil([&] { return panelWindow() != 0; })) return 0;
        const ::Window panel = panelWindow();
        click(panel, guide.x, guide.y);
        ::Window box = 0;
        if (!waitUntil([&] { return (box = panelWindow()) != 0 && box != panel; })) return 0;
        return pid;
    }

    // Quit on the tray icon's menu: Hide Control Panel, a separator, then Quit.
    void quitOnTheTrayMenu() const {
        const ::Window icon = shownWindow("ZtTrayIcon");
        ASSERT_NE(icon, 0u) << "no tray icon";
        clickX(icon, 16, 16, 3);
        const ::Window menu = shownWindow("ZtPopupMenu");
        ASSERT_NE(menu, 0u) << "the tray icon's menu did not open";
        clickX(menu, 30, 1 + 22 + 8 + 11);
    }

    POINT guide{};
};

TEST_F(ExitWithABoxUpTest, AnExitEndsThePanelBehindTheTroubleshootingBox) {
    {
        PanelProbe probe(u"diagnostics", true);
        const RECT r = probe.rectOf(u"ControlPanelButton");
        guide = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    ASSERT_TRUE(startKernel());
    const struct {
        const char* name;
        std::function<void(pid_t)> ask;
        int exitCode;
    } cases[] = {
        {"Quit on the tray icon's menu", [this](pid_t) { quitOnTheTrayMenu(); }, 0},
        {"SIGTERM", [](pid_t pid) { ::kill(pid, SIGTERM); }, 0},
        {"SIGINT", [](pid_t pid) { ::kill(pid, SIGINT); }, 0},
        {"SIGHUP", [](pid_t pid) { ::kill(pid, SIGHUP); }, 1},
        {"the X server going away", [](pid_t) { restartDisplay(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = panelWithItsBoxUp();
        ASSERT_GT(pid, 0) << "the box did not come";
        const auto asked = std::chrono::steady_clock::now();
        c.ask(pid);
        const int code = waitForExit(pid, 10s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        EXPECT_EQ(code, c.exitCode);
        std::printf("%s with the box up: exit code %d after %lld ms\n", c.name, code,
                    static_cast<long long>(took.count()));
        if (code == -1) {
            ::kill(pid, SIGKILL);  // still in the box's loop: the next case starts clean
            waitForExit(pid, 5s);
        }
    }
}

}  // namespace
}  // namespace e2e
