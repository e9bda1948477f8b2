// What a user sees of a drop-down: the button selected with its menu open below it, the one row
// lit that the pointer moved onto after a key had lit another, a disabled item and a separator; and a row list scrolled to its
// end with its scroll bar. Compared with reference pictures.
#include "PaintFixture.h"

#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/PopupMenu.h"
#include "QV/Tessel/Scrollbar.h"
#include "QV/Tessel/Vector.h"
#include "QV/UIA/Keys.h"

namespace tessel_test {
namespace {

// Sizes and colours are fixed so the painted pixels can match the reference pictures. The :over
// rule fills the row under the pointer and the :focus rule frames the focused row; both skip
// separators and submenu items.
const char* const kSheet =
    "Bar { background-color: rgb(32,32,32); }\n"
    "ButtonMenu { width: 70; height: 18; margin: 2; background-color: rgb(60,60,90); "
    "foreground-color: rgb(230,230,230); outer-margin: 4; }\n"
    "ButtonMenu:selected { background-color: rgb(100,100,160); }\n"
    "PopupMenu { margin-top: 3; margin-bottom: 3; background-color: rgb(16,16,16); "
    "background-border-color: rgb(150,150,150); }\n"
    "Button { height: 14; margin-left: 4; min-width: 0; foreground-color: rgb(220,220,220); }\n"
    "Button:!enabled { foreground-color: rgb(110,110,110); }\n"
    "Button[isSeparator=true] { height: 5; background-color: rgb(70,70,70); margin: 2; }\n"
    "Button[isSeparator=false][isSubMenu=false]:over { background-color: rgb(70,110,170); }\n"
    "Button[isSeparator=false][isSubMenu=false]:focus { background-border-color: rgb(240,200,80); }\n"
    "Label { height: 12; margin-left: 2; foreground-color: rgb(200,220,200); background-color: rgb(40,48,40); }\n"
    "Scrollbar { width: 8; }\n"
    "Slider { background-color: rgb(60,60,60); }\n"
    "Grip { background-color: rgb(160,160,160); min-height: 6; }\n";

class MenuPictureTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        // The sheet is loaded after PaintTest::SetUp, because that step installs the style service
        // whose default sheet this fills.
        ASSERT_TRUE(sheet().loadFromText(kSheet));
    }
    // The tree goes while the library (and its region pool) is still there.
    void TearDown() override {
        pane.setRootWidget(nullptr, u"", false);
        PaintTest::TearDown();
    }
    // Runs five update passes with an empty region, so layout and style changes caused by an
    // earlier pass are applied before positions are read or the pane is painted.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            GP::Region dirty;
            pane.update(dirty);
        }
    }
    // Sends one mouse event to the pane at x, y and then settles, so the next step sees its
    // result.
    void send(int event, std::int32_t x, std::int32_t y, std::int32_t button = 0, std::int32_t action = 0) {
        UIA::MouseEventData d = mouseAt(x, y, button, action);
        pane.handleEvent(event, &d, 0);
        settle();
    }
    TestPane pane;
};

TEST_F(MenuPictureTest, AnOpenDropDown) {
    pane.setSize({120, 100});
    auto* root = (new Bar)->init(Bar::TopToBottom, nullptr);
    pane.setRootWidget(root, u"root", true);
    auto* button = new ButtonMenu();
    button->init(u"48000 Hz", nullptr);
    root->addChild(button, u"rate", true);
    MenuBar& menu = *button->getMenuBar();
    menu.addItem(u"44100 Hz", nullptr);
    menu.addItem(u"48000 Hz", nullptr);
    menu.addItem(u"96000 Hz", nullptr).enabled = false;
    MenuBar::tMenuItem separator;
    separator.kind = MenuBar::Separator;
    // The separator is not added with addItem; it is built with kind Separator and appended to
    // items directly.
    menu.items.push_back(separator);
    menu.addItem(u"Other", nullptr);
    settle();
    // A move onto the button, then button-1 events with action 1 and then action 2 at the same
    // point, open the popup that the next lines check.
    send(+UIA::eEvent::MouseMove, 10, 10);
    send(+UIA::eEvent::MouseButton, 10, 10, 1, 1);
    send(+UIA::eEvent::MouseButton, 10, 10, 1, 2);
    PopupMenu* open = button->getPopupMenu();
    ASSERT_NE(open, nullptr);
    UIA::KeyEventData down;
    down.keyCode = +UIA::eKey::Down;
    pane.handleEvent(+UIA::eEvent::KeyDown, &down, 0);  // focus on the first row
    settle();
    // The second row's rectangle is read from the popup's rows bar, so the pointer lands inside
    // that row wherever layout put it; the picture then shows the key focus and the pointer
    // highlight on different rows.
    const GP::Rect second = open->getList()->getRowsBar()->getChild(1)->getRect();
    send(+UIA::eEvent::MouseMove, second.left + 20, second.top + 3);  // the pointer lights the second
    paintWhole(pane);
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "dropdown-open"));
}

TEST_F(MenuPictureTest, ARowListScrolledToItsEnd) {
    pane.setSize({80, 50});
    auto* list = new Vector<Label>();
    list->init(VerticalAxis, nullptr);
    pane.setRootWidget(list, u"list", true);
    // The list asks getItemCount for 40 items, sets up each row once through initRow and fills it
    // with its item's text through configure.
    list->getItemCount = [] { return 40; };
    list->initRow = [](Label& row) { row.init(u"", nullptr); };
    list->configure = [](Label& row, std::uint32_t item) {
        const std::string text = "row " + std::to_string(item);
        row.setText(GP::String(text.begin(), text.end()));
    };
    settle();
    // The position of 1000 is expected to rest at the end of the 40 rows, which is what the
    // rowlist-end reference holds.
    list->getScrollbar()->setPosition(1000, Notify);
    settle();
    paintWhole(pane);
    EXPECT_TRUE(matchesReference(canvas.getBuffer(), "rowlist-end"));
}

}  // namespace
}  // namespace tessel_test
