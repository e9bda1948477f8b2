// The row list: page arithmetic, rows re-used while it scrolls by keys and the wheel, the focus
// row over focusable and separator rows, and the text that names its drag format.
#include "TesselFixture.h"

#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Scrollbar.h"
#include "QV/Tessel/Vector.h"
#include "QV/UIA/Keys.h"

#include <set>

namespace tessel_test {
namespace {

TEST(RowListPageTest, CountsTheRowsThatFit) {
    struct tCase {
        const char* what;
        std::int32_t available, sum, spacing, counted, largest, expected;
    };
    const tCase cases[] = {
        {"three rows of 20 in 100: free space counts as two more", 100, 60, 0, 3, 20, 5},
        {"a last row that fits only partly does not count", 50, 60, 0, 3, 20, 2},
        {"not even the first row fits", 10, 20, 0, 1, 20, 0},
        {"spacing counts between rows", 100, 66, 2, 3, 20, 4},
        {"rows without length", 100, 0, 0, 3, 0, 3},
        {"a spacing that cancels the largest row", 100, 30, -10, 3, 10, 3},
        {"a spacing that outweighs the largest row", 100, 15, -15, 3, 10, 3},
        {"nothing counted", 100, 0, 0, 0, 0, 0},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(VectorBase::computePage(c.available, c.sum, c.spacing, c.counted, c.largest), c.expected) << c.what;
    }
}

TEST(FormatWithPointerTest, NamesEachObjectApart) {
    int a = 0;
    int b = 0;
    const std::string first = formatWithPointer("VectorBase.RowDraggingInsideFormat.%1%", &a);
    EXPECT_EQ(first.rfind("VectorBase.RowDraggingInsideFormat.0x", 0), 0u) << first;
    EXPECT_NE(first, formatWithPointer("VectorBase.RowDraggingInsideFormat.%1%", &b));
    EXPECT_EQ(first, formatWithPointer("VectorBase.RowDraggingInsideFormat.%1%", &a));
    EXPECT_EQ(formatWithPointer("no directive", &a), "no directive");
}

UIA::KeyEventData key(std::uint32_t code) {
    UIA::KeyEventData k;
    k.keyCode = code;
    k.firstPress = true;
    return k;
}

class RowListTest : public TesselTest {
protected:
    // The tree goes while the library (and its region pool) is still there.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        TesselTest::TearDown();
    }
    // A vertical list of labels 20 high, 120 x 100 in the pane, rows showing their item index.
    Vector<Label>* labelList(std::int32_t count) {
        style->addInt("row", "height", 20);
        items = count;
        pane.setSize({120, 100});
        auto* list = new Vector<Label>();
        list->init(VerticalAxis, "list");
        pane.setRootWidget(list, u"list", true);
        list->getItemCount = [this] { return items; };
        list->initRow = [this](Label& row) {
            row.init(u"", "row");
            ++made;
        };
        list->configure = [](Label& row, std::uint32_t item) { row.setText(GP::String(u"") + toText(item)); };
        settle();
        // Rows made in the first layout had their default size until their style came.
        list->invalidateLayout();
        settle();
        return list;
    }
    static GP::String toText(std::uint32_t n) {
        const std::string s = std::to_string(n);
        return GP::String(s.begin(), s.end());
    }
    void settle() {
        for (int i = 0; i < 4; ++i) tick(pane);
    }
    // The texts of the shown rows, in order.
    static std::vector<std::string> shown(const VectorBase& list) {
        std::vector<std::string> texts;
        for (Widget* w : list.getRowsBar()->getChildren()) {
            if (!w->isVisible()) continue;
            const GP::String& t = static_cast<Label*>(w)->getText();
            texts.emplace_back(t.begin(), t.end());
        }
        return texts;
    }
    bool press(std::uint32_t code) {
        UIA::KeyEventData k = key(code);
        return pane.handleEvent(+UIA::eEvent::KeyDown, &k, 0);
    }

    TestPane pane;
    std::int32_t items = 0;
    int made = 0;
};

TEST_F(RowListTest, TenThousandItemsPageAndWheelOverTheSameRows) {
    Vector<Label>* list = labelList(10000);
    Scrollbar* bar = list->getScrollbar();
    EXPECT_EQ(bar->getTotal(), 10000);
    EXPECT_EQ(bar->getPage(), 5);
    EXPECT_TRUE(bar->isVisible()) << "auto-hide shows it while there is something to scroll";
    const std::vector<Widget*> rows = list->getRowsBar()->getChildren();
    EXPECT_LE(made, 6) << "the rows that fit, and one that fits partly";
    EXPECT_EQ(shown(*list), (std::vector<std::string>{"0", "1", "2", "3", "4"}));

    pane.setFocusWidget(list);
    EXPECT_TRUE(press(+UIA::eKey::PageDown));
    settle();
    EXPECT_EQ(bar->getPosition(), 5) << "without focusable rows the keys only scroll";
    EXPECT_EQ(shown(*list), (std::vector<std::string>{"5", "6", "7", "8", "9"}));

    UIA::MouseEventData wheel;
    wheel.x = 10;
    wheel.y = 10;
    wheel.button = -3 * 120;  // three notches towards the user
    wheel.action = 1;
    pane.handleEvent(+UIA::eEvent::MouseWheel, &wheel, 0);
    settle();
    EXPECT_EQ(bar->getPosition(), 8);
    EXPECT_EQ(shown(*list).front(), "8");

    EXPECT_TRUE(press(+UIA::eKey::End));
    settle();
    EXPECT_EQ(bar->getPosition(), 9995);
    EXPECT_EQ(shown(*list), (std::vector<std::string>{"9995", "9996", "9997", "9998", "9999"}));
    EXPECT_TRUE(press(+UIA::eKey::Home));
    settle();
    EXPECT_EQ(bar->getPosition(), 0);
    EXPECT_EQ(list->getRowsBar()->getChildren(), rows) << "scrolling re-fills the same row widgets";

    // Shrinking the count hides the surplus rows without deleting them; growing re-uses them.
    items = 2;
    list->invalidateLayout();
    settle();
    EXPECT_EQ(shown(*list), (std::vector<std::string>{"0", "1"}));
    EXPECT_FALSE(bar->isVisible()) << "nothing to scroll";
    items = 10000;
    list->invalidateLayout();
    settle();
    EXPECT_EQ(list->getRowsBar()->getChildren(), rows);
}

TEST_F(RowListTest, AStyleSpacingThatCancelsTheRowsNeitherDividesByZeroNorLoops) {
    style->addInt("list", "spacing", -20);
    Vector<Label>* list = labelList(50);
    EXPECT_GE(list->getScrollbar()->getPage(), 1);
    EXPECT_LE(list->getRowsBar()->getChildCount(), 50);
}

// A vertical list of 7 buttons whose row 1 is a separator (not focusable).
class FocusRowTest : public RowListTest {
protected:
    // 30 high it shows three rows and scrolls.
    Vector<Button>* buttonList(bool horizontal = false, std::int32_t height = 100, bool rowPerItem = false) {
        style->addInt("row", "height", 10);
        style->addInt("row", "width", 10);
        pane.setSize({120, height});
        auto* list = createButtonVector();
        list->init(horizontal ? HorizontalAxis : VerticalAxis, "list");
        list->setRowPerItem(rowPerItem);
        pane.setRootWidget(list, u"list", true);
        list->getItemCount = [] { return 7; };
        list->initRow = [](Button& row) { row.init(u"", "row"); };
        list->configure = [](Button& row, std::uint32_t item) { row.setFlag(Widget::Focusable, item != 1); };
        list->onFocusRowChanged = [this](std::int32_t row, bool extend) {
            changes.push_back(std::to_string(row) + (extend ? "+" : ""));
        };
        list->onSelectAll = [this] { changes.push_back("all"); };
        settle();
        pane.setFocusWidget(list);
        return list;
    }
    std::vector<std::string> changes;
};

TEST_F(FocusRowTest, TheKeysMoveTheFocusRowOverSeparators) {
    Vector<Button>* list = buttonList();
    struct tStep {
        std::uint32_t key;
        bool handled;
        std::int32_t focusRow;
    };
    const std::uint32_t shift = +UIA::eModifier::Shift;
    const tStep steps[] = {
        {+UIA::eKey::Down, true, 0},  // no focus row yet: row 0, even were it a separator
        {+UIA::eKey::Down, true, 2},  // over the separator at row 1
        {+UIA::eKey::Up, true, 0},
        {+UIA::eKey::Up, true, 0},  // stays at the top
        {+UIA::eKey::End | shift, true, 6},
        {+UIA::eKey::Left, false, 6},  // across a vertical list: not handled
        {+UIA::eKey::Home, true, 0},
        {'A', false, 0},
        {'A' | +UIA::eModifier::Control, true, 0},
    };
    for (const tStep& s : steps) {
        EXPECT_EQ(press(s.key), s.handled) << s.key;
        settle();
        EXPECT_EQ(list->getFocusRow(), s.focusRow) << s.key;
        ASSERT_NE(list->getRowsBar()->getChild(s.focusRow), nullptr);
        EXPECT_TRUE(list->getRowsBar()->getChild(s.focusRow)->hasFocus()) << "the next layout moves the focus";
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"0", "2", "0", "0", "6+", "0", "all"}));
}

// Keys come faster than the window ticks (a key held down, a quick typist): each one moves on
// from where the one before left the focus row, though no layout has moved the keyboard focus
// in between, in a list that shows every row, one that re-fills its rows as it scrolls, and one
// with a row per item.
TEST_F(FocusRowTest, KeysTypedBackToBackEachCount) {
    struct tList {
        const char* name;
        std::int32_t height;
        bool rowPerItem;
    };
    const tList lists[] = {{"every row shown", 200, false}, {"rows re-filled", 30, false}, {"a row per item", 30, true}};
    struct tStep {
        std::uint32_t key;
        std::int32_t focusRow;
    };
    const tStep steps[] = {
        {+UIA::eKey::Down, 0}, {+UIA::eKey::Down, 2}, {+UIA::eKey::Down, 3}, {+UIA::eKey::Down, 4},
        {+UIA::eKey::Down, 5}, {+UIA::eKey::Up, 4},   {+UIA::eKey::End, 6},  {+UIA::eKey::Up, 5},
        {+UIA::eKey::Up, 4},   {+UIA::eKey::Up, 3},   {+UIA::eKey::Up, 2},   {+UIA::eKey::Home, 0},
        {+UIA::eKey::Down, 2},
    };
    for (const tList& l : lists) {
        SCOPED_TRACE(l.name);
        changes.clear();
        Vector<Button>* list = buttonList(false, l.height, l.rowPerItem);
        std::vector<std::string> expected;
        for (const tStep& s : steps) {
            EXPECT_TRUE(press(s.key));
            EXPECT_EQ(list->getFocusRow(), s.focusRow) << "after key " << s.key << ", no layout between";
            expected.push_back(std::to_string(s.focusRow));
        }
        EXPECT_EQ(changes, expected);
        settle();
        EXPECT_EQ(list->getFocusRow(), 2);
        const std::int32_t index = l.rowPerItem ? 2 : 2 - list->getScrollbar()->getPosition();
        ASSERT_NE(list->getRowsBar()->getChild(index), nullptr);
        EXPECT_TRUE(list->getRowsBar()->getChild(index)->hasFocus());
        pane.setRootWidget(nullptr, u"", false);
    }
}

TEST_F(FocusRowTest, PageKeysAreNotTakenByAHorizontalList) {
    buttonList(true);
    EXPECT_FALSE(press(+UIA::eKey::PageDown));
    EXPECT_FALSE(press(+UIA::eKey::Down));
    EXPECT_TRUE(press(+UIA::eKey::Right));
}

}  // namespace
}  // namespace tessel_test
