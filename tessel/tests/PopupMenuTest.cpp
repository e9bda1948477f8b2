// Drop-down menus driven by injected input, tick by tick: a button menu opens its pop-up menu
// below itself (or above it near the bottom edge), keys walk the rows and Enter chooses, a
// press outside closes the chain and reaches nobody, submenus open after the hover delay, Esc
// closes one level. Every closing path deletes menus while their own handlers run.
#include "TesselFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/PopupMenu.h"
#include "QV/Tessel/Scrollbar.h"
#include "QV/UIA/Keys.h"

namespace tessel_test {
namespace {


// Style rules by widget class ("Button", "PopupMenu", ...) as well as by style class.
class ClassStyleService : public FakeStyleService {
public:
    const Property* findValue(StyleSheet& sheet, const Widget& target, const char* name) override {
        const std::string cls(target.getClass().begin(), target.getClass().end());
        for (const tRule& rule : byClass) {
            if (rule.styleClass == cls && rule.name == name) return reinterpret_cast<const Property*>(&rule.value);
        }
        return FakeStyleService::findValue(sheet, target, name);
    }
    void addClassInt(const std::string& cls, const std::string& name, std::int32_t v) {
        byClass.push_back({cls, name, {tFakeValue::Int, v, false, nullptr}});
    }
    std::vector<tRule> byClass;
};

class PopupMenuTest : public TesselTest {
protected:
    void SetUp() override {
        TesselTest::SetUp();
        auto service = std::make_unique<ClassStyleService>();
        styles = service.get();
        getLibraryContext()->setStyleService(std::move(service));
        styles->addClassInt("Button", "height", 10);  // menu rows
        styles->addClassInt("ButtonMenu", "height", 20);
        styles->addClassInt("ButtonMenu", "width", 60);
        styles->addClassInt("PopupMenu", "margin-top", 3);
        styles->addClassInt("PopupMenu", "margin-bottom", 3);
        pane.setSize({200, 200});
        root = new Bar();
        root->init(Bar::TopToBottom, "root");
        pane.setRootWidget(root, u"root", true);
        under = new TestWidget(&log, "under");
        under->setFlag(Widget::AcceptsLeftButton, true);
        under->setSize({200, 30});
        root->addChild(under, u"under", true);
    }
    // The tree goes while the library (and its region pool) is still there.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        TesselTest::TearDown();
    }
    // A drop-down at (0, top) 60 x 20 with the items "item0".. that log their choice.
    ButtonMenu* dropDown(std::int32_t count, std::int32_t top = 30) {
        under->setSize({200, top});
        auto* menu = new ButtonMenu();
        menu->init(u"Rate", "dropdown");
        root->addChild(menu, u"rate", true);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::string name = "item" + std::to_string(i);
            menu->getMenuBar()->addItem(GP::String(name.begin(), name.end()), [this, name, menu] {
                chosen.push_back(name + (menu->getPopupMenu() ? " while open" : ""));
            });
        }
        settle();
        return menu;
    }
    void settle() {
        for (int i = 0; i < 5; ++i) tick(pane);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            pane.onTimerTick();
            tick(pane);
        }
    }
    bool send(int event, const UIA::MouseEventData& data) {
        UIA::MouseEventData copy = data;
        const bool handled = pane.handleEvent(event, &copy, 0);
        tick(pane);
        return handled;
    }
    void click(std::int32_t x, std::int32_t y) {
        send(kMove, mouseAt(x, y));
        send(kButton, mouseAt(x, y, 1, 1));
        send(kButton, mouseAt(x, y, 1, 2));
    }
    bool press(std::uint32_t code) {
        UIA::KeyEventData k;
        k.keyCode = code;
        k.firstPress = true;
        const bool handled = pane.handleEvent(+UIA::eEvent::KeyDown, &k, 0);
        tick(pane);
        return handled;
    }
    static Button* row(PopupMenu& menu, std::int32_t i) {
        return static_cast<Button*>(menu.getList()->getRowsBar()->getChild(i));
    }

    ClassStyleService* styles = nullptr;
    TestPane pane;
    Bar* root = nullptr;
    TestWidget* under = nullptr;
    std::vector<std::string> chosen;
};

TEST_F(PopupMenuTest, ADropDownOpensOnAClickIsWalkedWithTheKeysAndChosenWithEnter) {
    ButtonMenu* button = dropDown(9);
    EXPECT_EQ(button->getRect(), (GP::Rect{0, 30, 60, 50}));
    click(10, 35);
    PopupMenu* menu = button->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    settle();
    EXPECT_TRUE(button->isSelected());
    // 9 rows of 10 and margins 3 + 3, directly below the button, at least as wide as it.
    EXPECT_EQ(menu->getRect(), (GP::Rect{0, 50, 60, 146}));
    EXPECT_EQ(menu->getList()->getRowsUsed(), 9);
    EXPECT_TRUE(menu->getList()->hasFocus()) << "a shown menu takes the keyboard";

    EXPECT_TRUE(press(+UIA::eKey::Down));
    EXPECT_TRUE(press(+UIA::eKey::Down));
    EXPECT_TRUE(press(+UIA::eKey::Down));
    settle();
    EXPECT_TRUE(row(*menu, 2)->hasFocus());
    EXPECT_TRUE(press(+UIA::eKey::Enter));
    EXPECT_EQ(chosen, (std::vector<std::string>{"item2"})) << "the callback runs after the menu is gone";
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(root->getChildCount(), 2);
}

// Keys faster than the window ticks: every Down counts, and Enter chooses the row they reached,
// with no update pass between any of them.
TEST_F(PopupMenuTest, KeysTypedBackToBackEachMoveTheFocusAndEnterChoosesWhereTheyLeftIt) {
    ButtonMenu* button = dropDown(9);
    click(10, 35);
    settle();
    ASSERT_NE(button->getPopupMenu(), nullptr);
    for (std::uint32_t key : {+UIA::eKey::Down, +UIA::eKey::Down, +UIA::eKey::Down, +UIA::eKey::Down,
                              +UIA::eKey::Up, +UIA::eKey::Enter}) {
        UIA::KeyEventData k;
        k.keyCode = key;
        k.firstPress = true;
        EXPECT_TRUE(pane.handleEvent(+UIA::eEvent::KeyDown, &k, 0)) << key;
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"item2"}));
    EXPECT_EQ(button->getPopupMenu(), nullptr);
}

TEST_F(PopupMenuTest, APressOutsideClosesTheMenuAndReachesNoWidget) {
    ButtonMenu* button = dropDown(3);
    click(10, 35);
    ASSERT_NE(button->getPopupMenu(), nullptr);
    settle();
    log.clear();
    send(kMove, mouseAt(150, 10));
    send(kButton, mouseAt(150, 10, 1, 1));
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    EXPECT_FALSE(button->isSelected());
    send(kButton, mouseAt(150, 10, 1, 2));
    for (const std::string& line : log) EXPECT_EQ(line.find("under:mouse 1000"), std::string::npos) << line;
    EXPECT_TRUE(chosen.empty());

    // A click on the button itself while its menu is open closes it and does not reopen it.
    click(10, 35);
    ASSERT_NE(button->getPopupMenu(), nullptr);
    click(10, 35);
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    settle();
    EXPECT_EQ(button->getPopupMenu(), nullptr);
}

TEST_F(PopupMenuTest, ARowClickChoosesItsItem) {
    ButtonMenu* button = dropDown(3);
    click(10, 35);
    settle();
    PopupMenu* menu = button->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    const GP::Rect r = row(*menu, 1)->getRect();
    click(r.left + 2, r.top + 2);
    EXPECT_EQ(chosen, (std::vector<std::string>{"item1"}));
    EXPECT_EQ(button->getPopupMenu(), nullptr);
}

TEST_F(PopupMenuTest, NearTheBottomEdgeTheMenuOpensUpwards) {
    ButtonMenu* button = dropDown(5, 170);
    click(10, 175);
    settle();
    PopupMenu* menu = button->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    // 5 rows of 10 and margins 3 + 3: 56 high, no room below y 190, room above y 170.
    EXPECT_EQ(menu->getRect(), (GP::Rect{0, 170 - 56, 60, 170}));
}

TEST_F(PopupMenuTest, TheButtonRefillsShowsTheChoiceAndClosesAnOpenMenuOnItsOwnPress) {
    styles->addClassInt("ButtonMenu", "menu-offset-x", 4);
    ButtonMenu* button = dropDown(0);
    button->showChosenItem = true;
    std::vector<std::int32_t> shownRows;
    button->onBeforeOpen = [button, &shownRows](const Button::tSignalData& data) {
        EXPECT_EQ(data.flag, 1);
        MenuBar& menu = *button->getMenuBar();
        menu.items.clear();
        menu.addItem(u"32 samples", nullptr);
        menu.addItem(u"64 samples", nullptr);
        menu.onItemShown = [&shownRows](Button&, std::int32_t index) { shownRows.push_back(index); };
    };
    click(10, 35);
    settle();
    PopupMenu* menu = button->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getRect().left, 4) << "4 pixels in from the button's left edge";
    EXPECT_EQ(menu->getList()->getRowsUsed(), 2);
    EXPECT_EQ(shownRows.front(), 0);

    // A press of the button that reaches it while its menu is open (no filter in between) closes
    // the menu and does not open it again.
    Button::tSignalData press;
    press.flag = 1;
    button->onButtonPressed(press);
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    EXPECT_FALSE(button->isSelected());
    press.flag = 0;
    button->onButtonPressed(press);
    EXPECT_EQ(button->getPopupMenu(), nullptr) << "signal data without the flag is ignored";

    click(10, 35);
    settle();
    ASSERT_NE(button->getPopupMenu(), nullptr);
    const GP::Rect second = row(*button->getPopupMenu(), 1)->getRect();
    click(second.left + 10, second.top + 2);
    EXPECT_EQ(button->getText(), u"64 samples");
}

TEST_F(PopupMenuTest, AMenuTallerThanThePaneIsCutToItAndScrollsItsRows) {
    ButtonMenu* button = dropDown(30, 0);
    click(10, 5);
    settle();
    PopupMenu* menu = button->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    // 30 rows of 10 do not fit below or above: below the button, where there is more room, cut
    // to the pane's bottom; never over the button.
    const std::int32_t below = button->getRect().bottom;
    EXPECT_GT(below, 0);
    EXPECT_EQ(menu->getRect(), (GP::Rect{0, below, menu->getRect().right, 200}));
    Vector<Button>* list = menu->getList();
    EXPECT_EQ(list->getClass(), u"Vector<Button>");
    EXPECT_EQ(list->getRowsBar()->getChild(0)->getId(), u"generic_Button_0");
    EXPECT_EQ(list->getRowsUsed(), 30) << "one row per item";
    EXPECT_TRUE(list->getScrollbar()->isVisible());
    for (int i = 0; i < 29; ++i) press(+UIA::eKey::Down);
    settle();
    EXPECT_EQ(list->getFocusRow(), 28);
    EXPECT_TRUE(row(*menu, 28)->hasFocus());
    const std::int32_t position = list->getScrollbar()->getPosition();
    EXPECT_GT(position, 0);
    EXPECT_EQ(list->getRowsBar()->getContentOffset().y, -row(*menu, position)->getPosition().y)
        << "the row at the scroll position shows first";
    const GP::Rect focused = row(*menu, 28)->getRect();
    EXPECT_GE(focused.top, below);
    EXPECT_LE(focused.bottom, 200) << "the focused row is scrolled into view";
    press(+UIA::eKey::Enter);
    EXPECT_EQ(chosen, (std::vector<std::string>{"item28"}));
}

class SubmenuTest : public PopupMenuTest {
protected:
    // "a", a submenu "more" of "x" and "y", a separator, "b".
    void build() {
        button = dropDown(0);
        auto more = std::make_shared<MenuBar>();
        more->addItem(u"x", [this] { chosen.push_back(std::string("x") + (button->getPopupMenu() ? " while open" : "")); });
        more->addItem(u"y", nullptr);
        MenuBar& bar = *button->getMenuBar();
        bar.addItem(u"a", [this] { chosen.push_back("a"); });
        MenuBar::tMenuItem sub;
        sub.kind = MenuBar::Submenu;
        sub.name = u"more";
        sub.submenu = more;
        bar.items.push_back(sub);
        MenuBar::tMenuItem separator;
        separator.kind = MenuBar::Separator;
        bar.items.push_back(separator);
        bar.addItem(u"b", [this] { chosen.push_back("b"); });
        click(10, 35);
        settle();
        menu = button->getPopupMenu();
        ASSERT_NE(menu, nullptr);
    }
    void hover(Button* r) {
        const GP::Rect rect = r->getRect();
        send(kMove, mouseAt(rect.left + 1, rect.top + 1));
    }
    ButtonMenu* button = nullptr;
    PopupMenu* menu = nullptr;
};

TEST_F(SubmenuTest, OpensAfterTheHoverDelayToTheRightAndEscClosesOneLevel) {
    build();
    EXPECT_EQ(menu->getSubmenuDelay(), 7);
    Button* more = row(*menu, 1);
    EXPECT_EQ(*more->getAttribute("isSubMenu"), u"true");
    EXPECT_EQ(*row(*menu, 2)->getAttribute("isSeparator"), u"true");
    hover(more);
    ticks(6);
    EXPECT_EQ(menu->getOpenSubmenu(), nullptr);
    ticks(1);
    PopupMenu* sub = menu->getOpenSubmenu();
    ASSERT_NE(sub, nullptr);
    settle();
    EXPECT_EQ(sub->getOpener(), more);
    EXPECT_TRUE(more->isSelected());
    EXPECT_EQ(sub->getRect().left, menu->getRect().right - 0) << "right of its row";
    EXPECT_EQ(*sub->getAttribute("isSubMenu"), u"true");
    EXPECT_TRUE(sub->getList()->hasFocus());

    // Moving onto another row deselects the opener at once; back again, it is selected again.
    hover(row(*menu, 0));
    EXPECT_FALSE(more->isSelected());
    hover(more);
    EXPECT_TRUE(more->isSelected());

    // A click inside the parent menu is not swallowed and reaches its rows.
    EXPECT_TRUE(press(+UIA::eKey::Escape));
    EXPECT_EQ(menu->getOpenSubmenu(), nullptr);
    EXPECT_EQ(button->getPopupMenu(), menu) << "Esc in a submenu closes only that one";
    EXPECT_FALSE(more->isSelected());
    EXPECT_TRUE(menu->getList()->hasFocus());
    send(kButton, mouseAt(150, 5, 1, 1));
    EXPECT_EQ(button->getPopupMenu(), nullptr) << "the parent still closes on a press outside";
}

TEST_F(SubmenuTest, RestingOnAnotherRowClosesTheSubmenuAndChoosingInItClosesTheChainFirst) {
    build();
    hover(row(*menu, 1));
    ticks(7);
    ASSERT_NE(menu->getOpenSubmenu(), nullptr);
    hover(row(*menu, 3));
    ticks(7);
    EXPECT_EQ(menu->getOpenSubmenu(), nullptr) << "after the delay on an item row";

    // Enter on the submenu row opens it at once; its first item chosen with the keys.
    hover(row(*menu, 1));
    settle();
    send(kButton, mouseAt(row(*menu, 1)->getRect().left + 1, row(*menu, 1)->getRect().top + 1, 1, 1));
    PopupMenu* sub = menu->getOpenSubmenu();
    ASSERT_NE(sub, nullptr) << "a press fires the hover action at once";
    send(kButton, mouseAt(row(*menu, 1)->getRect().left + 1, row(*menu, 1)->getRect().top + 1, 1, 2));
    settle();
    const GP::Rect x = row(*sub, 0)->getRect();
    click(x.left + 1, x.top + 1);
    EXPECT_EQ(chosen, (std::vector<std::string>{"x"}));
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    EXPECT_EQ(root->getChildCount(), 2) << "every menu of the chain is gone";
}

TEST_F(SubmenuTest, AMenuThatGoesUnlinksItselfFromItsChain) {
    build();
    hover(row(*menu, 1));
    ticks(7);
    PopupMenu* sub = menu->getOpenSubmenu();
    ASSERT_NE(sub, nullptr);
    Button* more = row(*menu, 1);
    ASSERT_TRUE(more->isSelected());
    // The submenu goes first: its opener and its parent forget it.
    delete sub;
    EXPECT_EQ(menu->getOpenSubmenu(), nullptr);
    EXPECT_FALSE(more->isSelected());

    // The root menu goes while a submenu is open: the submenu and the button forget it.
    hover(row(*menu, 0));
    hover(more);
    ticks(7);
    sub = menu->getOpenSubmenu();
    ASSERT_NE(sub, nullptr);
    delete menu;
    EXPECT_EQ(button->getPopupMenu(), nullptr);
    EXPECT_FALSE(button->isSelected());
    EXPECT_EQ(sub->getParentMenu(), nullptr);
    EXPECT_EQ(sub->getOpener(), nullptr);
    sub->close();
    EXPECT_EQ(root->getChildCount(), 2);
}

TEST_F(SubmenuTest, AButtonThatGoesTakesItsOpenMenusWithIt) {
    build();
    hover(row(*menu, 1));
    ticks(7);
    ASSERT_NE(menu->getOpenSubmenu(), nullptr);
    delete button;
    EXPECT_EQ(root->getChildCount(), 1) << "no menu is left open without its button";
    settle();
    send(kButton, mouseAt(150, 5, 1, 1));
    EXPECT_EQ(pane.getPressedWidget(), under);
}

TEST_F(SubmenuTest, TheRootGoingWithOpenMenusDeletesEachOnce) {
    build();
    hover(row(*menu, 1));
    ticks(7);
    ASSERT_NE(menu->getOpenSubmenu(), nullptr);
    pane.setRootWidget(nullptr, u"", false);  // deletes the owned root, its button and menus
}

}  // namespace
}  // namespace tessel_test
