// The tray icon's menu of a panel whose window a second panel showed again.
#include "PanelProcessTest.h"

namespace e2e {
namespace {

class TrayMenuTest : public PanelProcessTest {};

// The window hidden with its close box and shown again by a second panel: the tray menu's first
// row is "Hide Control Panel", and it hides the window.
TEST_F(TrayMenuTest, AfterASecondPanelShowedTheWindowTheTrayMenuHidesIt) {
    ASSERT_TRUE(startKernel());
    const pid_t first = startPanel();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; }));
    closeWindow(panelWindow());
    ASSERT_TRUE(waitUntil([&] { return panelWindow() == 0; })) << "the close box did not hide the window";
    const pid_t second = startPanel();
    ASSERT_GT(second, 0);
    ASSERT_EQ(waitForExit(second), 0);
    ASSERT_TRUE(waitUntil([&] { return panelWindow() != 0; })) << "the second panel did not show the window";

    const ::Window icon = shownWindow("ZtTrayIcon");
    ASSERT_NE(icon, 0u) << "no tray icon";
    clickX(icon, 16, 16, 3);
    const ::Window menu = shownWindow("ZtPopupMenu");
    ASSERT_NE(menu, 0u) << "the tray icon's menu did not open";
    clickX(menu, 30, 12);  // the first row, below the menu's 1-pixel border
    EXPECT_TRUE(waitUntil([&] { return panelWindow() == 0; })) << "the first row did not hide the window";
    EXPECT_EQ(waitForExit(first, std::chrono::seconds(0)), -1) << "the panel ended";
}

}  // namespace
}  // namespace e2e
