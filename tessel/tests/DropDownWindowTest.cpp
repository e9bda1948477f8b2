// A drop-down in a widget window, driven by input injected into the window-manager stand-in and
// by window ticks of 40 ms on the stepped clock: opened by a click, a submenu after its hover
// delay, walked with the keys and chosen with Enter; what the window shows is its picture.
#include "PaintFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/PopupMenu.h"
#include "QV/Tessel/Window.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Init.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/testing.h"

#include <functional>

namespace tessel_test {
namespace {

namespace pt = platform::testing;

constexpr unsigned kTick = 40;

class DropDownWindowTest : public PaintTest {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        pt::resetUser();
        PaintTest::SetUp();
        ASSERT_TRUE(UIA::initModule());
        app = new UIA::Application;
        ASSERT_TRUE(module.setApplication(app));
        ASSERT_TRUE(Init_UIA(UIA::kVersion, UIA::kBuild));
        ASSERT_TRUE(sheet().loadFromText("Bar { background-color: rgb(0,0,96); }\n"
                                         "ButtonMenu { width: 60; height: 16; background-color: rgb(90,90,90); }\n"
                                         "ButtonMenu:selected { background-color: rgb(160,160,0); }\n"
                                         "PopupMenu { background-color: rgb(20,20,20); }\n"
                                         "Button { height: 12; min-width: 0; }\n"
                                         "Button:over { background-color: rgb(0,150,0); }\n"
                                         "Button:focus { background-color: rgb(150,0,0); }\n"));
        window = new Tessel::Window<UIA::StandaloneWindow>;
        auto* root = (new Bar)->init(Bar::TopToBottom, nullptr);
        window->setRootWidget(root, u"root", true);
        button = new ButtonMenu();
        button->init(u"", nullptr);
        root->addChild(button, u"rate", true);
        UIA::WindowParams params;
        params.flags = UIA::WindowParams::Size | UIA::WindowParams::Position | UIA::WindowParams::ClientSize |
                       UIA::WindowParams::ClientPosition;
        params.styleFlags = +UIA::eWindowStyle::Frameless;
        params.rect = {0, 0, 160, 120};
        window->create(params);
        window->show(true);
        pt::pumpUntilIdle();
    }
    void TearDown() override {
        delete window;
        module.deleteApplication();
        PaintTest::TearDown();
        Deinit_UIA();
        pt::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    void ticks(unsigned n) { pt::runFor(n * kTick); }
    // The window's picture at a client point, without alpha.
    std::uint32_t shown(std::int32_t x, std::int32_t y) const {
        return window->getCanvas().getBuffer().getRow(y)[x] & 0x00FFFFFF;
    }
    static Button* row(PopupMenu& menu, std::int32_t i) {
        return static_cast<Button*>(menu.getList()->getRowsBar()->getChild(i));
    }

    UIA::Application* app = nullptr;
    Tessel::Window<UIA::StandaloneWindow>* window = nullptr;
    ButtonMenu* button = nullptr;
    std::vector<std::string> chosen;
};

TEST_F(DropDownWindowTest, ClickHoverKeysAndEnterTickByTick) {
    MenuBar& menu = *button->getMenuBar();
    menu.addItem(u"a", [this] { chosen.push_back("a"); });
    MenuBar::tMenuItem more;
    more.kind = MenuBar::Submenu;
    more.name = u"more";
    more.submenu = std::make_shared<MenuBar>();
    more.submenu->addItem(u"x", [this] { chosen.push_back("x"); });
    more.submenu->addItem(u"y", [this] { chosen.push_back("y"); });
    menu.items.push_back(more);
    ticks(2);
    EXPECT_EQ(shown(5, 5), 0x5A5A5Au);

    pt::mouseMove(5, 5);
    pt::mouseClick(VK_LBUTTON, 5, 5);
    pt::pumpUntilIdle();
    PopupMenu* open = button->getPopupMenu();
    ASSERT_NE(open, nullptr) << "the press opens it at once";
    ticks(1);
    EXPECT_EQ(shown(5, 5), 0xA0A000u) << "the button is selected while its menu is open";
    EXPECT_EQ(open->getRect().top, 16) << "below the button";

    // Resting on the submenu row: nothing for 6 ticks, the submenu at the 7th.
    const GP::Rect moreRow = row(*open, 1)->getRect();
    pt::mouseMove(moreRow.left + 3, moreRow.top + 3);
    pt::pumpUntilIdle();
    ticks(1);
    EXPECT_EQ(shown(moreRow.left + 3, moreRow.top + 3), 0x960000u) << "the row the pointer moved onto has the focus";
    ticks(5);
    EXPECT_EQ(open->getOpenSubmenu(), nullptr);
    ticks(1);
    PopupMenu* sub = open->getOpenSubmenu();
    ASSERT_NE(sub, nullptr);
    ticks(1);
    EXPECT_EQ(sub->getRect().left, open->getRect().right) << "to the right of its row";

    // The focus row follows the keyboard focus, which moves to a row at the next tick.
    pt::pressKey(VK_DOWN);
    ticks(1);
    pt::pressKey(VK_DOWN);
    ticks(1);
    const GP::Rect y = row(*sub, 1)->getRect();
    EXPECT_EQ(shown(y.left + 1, y.top + 1), 0x960000u) << "the focused row of the submenu";
    pt::pressKey(VK_RETURN);
    pt::pumpUntilIdle();
    EXPECT_EQ(chosen, (std::vector<std::string>{"y"}));
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    ticks(1);
    EXPECT_EQ(shown(5, 5), 0x5A5A5Au);
    EXPECT_EQ(shown(moreRow.left + 3, moreRow.top + 3), 0x000060u) << "the menus' area is repainted";
}

// An open menu (a submenu open from it too) belongs to its window's modes and to its button: it
// closes, its button shows it closed and the menus' area is repainted when the window loses
// activation, its modes are cancelled, a menu loop of its bar begins, it is hidden, or the button
// is disabled, itself or through the bar it sits in.
TEST_F(DropDownWindowTest, AnOpenMenuClosesWhenItsWindowOrItsButtonStopsTakingInput) {
    MenuBar& menu = *button->getMenuBar();
    menu.addItem(u"a", [] {});
    MenuBar::tMenuItem more;
    more.kind = MenuBar::Submenu;
    more.name = u"more";
    more.submenu = std::make_shared<MenuBar>();
    more.submenu->addItem(u"x", [] {});
    menu.items.push_back(more);
    Widget& bar = *window->getRootWidget();
    struct tCase {
        const char* name;
        std::function<void()> act;
    };
    const tCase cases[] = {
        {"another application activated", [] { pt::activateOtherApplication(); }},
        {"WM_CANCELMODE", [] { pt::cancelMode(); }},
        {"WM_ENTERMENULOOP", [this] { SendMessageW(window->getHandle(), WM_ENTERMENULOOP, FALSE, 0); }},
        {"the window hidden", [this] { window->show(false); }},
        {"the button disabled", [this] { button->setEnabled(false); }},
        {"its bar disabled", [&bar] { bar.setEnabled(false); }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        window->show(true);
        SetForegroundWindow(window->getHandle());
        button->setEnabled(true);
        bar.setEnabled(true);
        ticks(1);
        pt::mouseMove(5, 5);
        pt::mouseClick(VK_LBUTTON, 5, 5);
        pt::pumpUntilIdle();
        PopupMenu* open = button->getPopupMenu();
        ASSERT_NE(open, nullptr);
        ticks(1);
        open->openSubmenu(more.submenu, row(*open, 1));
        ticks(1);
        ASSERT_NE(open->getOpenSubmenu(), nullptr);
        const GP::Rect first = row(*open->getOpenSubmenu(), 0)->getRect();
        const tPoint inMenu{first.left + 3, first.top + 3};
        pt::mouseMove(inMenu.x, inMenu.y);
        pt::pumpUntilIdle();
        ticks(1);
        ASSERT_NE(open->getOpenSubmenu(), nullptr);
        ASSERT_EQ(shown(inMenu.x, inMenu.y), 0x960000u) << "the submenu's row the pointer moved onto";

        c.act();
        pt::pumpUntilIdle();
        ticks(1);
        EXPECT_EQ(button->getPopupMenu(), nullptr);
        EXPECT_EQ(window->getRootWidget()->getChildren().size(), 1u) << "a menu is left in the tree";
        EXPECT_FALSE(button->hasFlag(Widget::Selected));
        if (IsWindowVisible(window->getHandle())) {
            EXPECT_EQ(shown(inMenu.x, inMenu.y), 0x000060u) << "the menus' area is repainted";
        }
    }
}

}  // namespace
}  // namespace tessel_test
