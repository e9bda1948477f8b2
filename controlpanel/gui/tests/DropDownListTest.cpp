// The lists of the Audio Settings page's drop-downs as a user works them with the mouse and the
// keys: a list lies beside its drop-down, never over it, so a second click or a double-click on
// the drop-down closes it and chooses nothing; a press on the drop-down dragged onto a row and
// released there chooses that row; a list opens on the value in use; one row is lit, the last
// one the keyboard or a moving pointer chose. What is lit is read back from the window.
#include "PanelHost.h"

#include "QV/GP/TextConversion.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/PopupMenu.h"
#include "QV/Tessel/Scrollbar.h"

#include <functional>

namespace cpltest {
namespace {

using QV::GP::String;
using Pixels = platform::testing::tPixels;

// The sheet's colour of the focused row.
constexpr std::uint32_t kLitRow = 0x12679C;

const char16_t* const kDropDowns[] = {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer"};

std::string narrow(const String& text) { return QV::GP::wideToUtf8(text.c_str()); }

class DropDownListTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        plug();
        openPanel();
        cycle();
    }
    QV::Tessel::ButtonMenu& dropDown(const char16_t* id) const {
        return dynamic_cast<QV::Tessel::ButtonMenu&>(find(id));
    }
    // The rows of the drop-down's open list that show inside it, in their order.
    std::vector<QV::Tessel::Button*> shownRows(const char16_t* id) const {
        std::vector<QV::Tessel::Button*> out;
        const QV::Tessel::PopupMenu* list = dropDown(id).getPopupMenu();
        if (!list) return out;
        const QV::GP::Rect inside = list->getRect();
        for (Widget* child : list->getList()->getRowsBar()->getChildren()) {
            auto* row = dynamic_cast<QV::Tessel::Button*>(child);
            const QV::GP::Rect r = child->getRect();
            if (row && child->isVisible() && r.top >= inside.top && r.bottom <= inside.bottom) out.push_back(row);
        }
        return out;
    }
    QV::Tessel::Button* rowWith(const char16_t* id, const String& text) const {
        for (QV::Tessel::Button* row : shownRows(id))
            if (row->getText() == text) return row;
        return nullptr;
    }
    // The texts of the rows the window shows lit.
    std::vector<String> litRows(const char16_t* id) const {
        const Pixels all = pixels();
        std::vector<String> lit;
        for (QV::Tessel::Button* row : shownRows(id)) {
            const QV::GP::Rect r = row->getRect();
            if (all.at(r.left + 2, (r.top + r.bottom) / 2) == kLitRow) lit.push_back(row->getText());
        }
        return lit;
    }
    POINT onScreen(const Widget& widget) const {
        const QV::GP::Rect r = widget.getRect();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(hwnd(), &p);
        return p;
    }
    Pixels pictureOf(const Widget& w) const {
        const Pixels all = pixels();
        const QV::GP::Rect r = w.getRect();
        Pixels out;
        out.width = r.right - r.left;
        out.height = r.bottom - r.top;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.pixels.push_back(all.at(x, y));
        return out;
    }
    long long stored(const char16_t* id) const {
        const String name = id == std::u16string(u"menuSampleRate")    ? u"SampleRate"
                            : id == std::u16string(u"menuProcessBuffer") ? u"BufferSizePreset"
                                                                        : u"USBBufferMS";
        return driverValue(name.c_str());
    }
};

// The Process Buffer's list of 9 rows fits neither below nor above its drop-down: it is cut to
// the larger room and scrolls. A second click, or a double-click, lands on the drop-down.
TEST_F(DropDownListTest, ASecondClickOrADoubleClickOnEachDropDownClosesItsListAndChoosesNothing) {
    struct tCase {
        const char* name;
        int ticksBetween;  // 0: the second click comes as the second of a double-click
    };
    const tCase cases[] = {{"double-click", 0}, {"two clicks a second apart", 25}};
    for (const tCase& c : cases) {
        for (const char16_t* id : kDropDowns) {
            SCOPED_TRACE(std::string(c.name) + " on " + narrow(id));
            QV::Tessel::ButtonMenu& button = dropDown(id);
            const POINT p = onScreen(button);
            platform::testing::mouseMove(p.x, p.y);
            tick(2);
            const String before = button.getText();
            const long long storedBefore = stored(id);
            const Pixels shown = pixels();

            platform::testing::mouseClick(VK_LBUTTON, p.x, p.y);
            tick(1 + c.ticksBetween);
            ASSERT_NE(button.getPopupMenu(), nullptr) << "the first click opens the list";
            const std::vector<QV::Tessel::Button*> rows = shownRows(id);
            ASSERT_FALSE(rows.empty());
            for (QV::Tessel::Button* row : rows) {
                QV::GP::Rect over = row->getRect();
                over.intersect(button.getRect());
                EXPECT_TRUE(over.isEmpty()) << "row " << narrow(row->getText()) << " lies over the drop-down";
            }
            if (rows.size() < button.getMenuBar()->items.size()) {
                EXPECT_TRUE(button.getPopupMenu()->getList()->getScrollbar()->isVisible()) << "a cut list scrolls";
            }

            platform::testing::mouseClick(VK_LBUTTON, p.x, p.y);
            tick(3);
            EXPECT_EQ(button.getPopupMenu(), nullptr) << "the second click closes the list";
            EXPECT_EQ(button.getText(), before);
            EXPECT_EQ(stored(id), storedBefore);
            const Pixels after = pixels();
            EXPECT_TRUE(after.pixels == shown.pixels) << "the page does not look as before";
            tick(15);  // the next click is no double-click
        }
    }
}

// A press on the drop-down opens its list; dragged onto a row, the pointer lights that row, and
// the release there chooses it. Released on the drop-down itself it chooses nothing and leaves
// the list open for a click.
TEST_F(DropDownListTest, APressOnTheDropDownDraggedOntoARowAndReleasedThereChoosesIt) {
    const char16_t* const id = u"menuProcessBuffer";
    QV::Tessel::ButtonMenu& button = dropDown(id);
    const POINT p = onScreen(button);
    platform::testing::mouseMove(p.x, p.y);
    tick();
    platform::testing::mouseButton(VK_LBUTTON, true, p.x, p.y);
    tick();
    ASSERT_NE(button.getPopupMenu(), nullptr);
    QV::Tessel::Button* row = rowWith(id, u"128 samples");
    ASSERT_NE(row, nullptr);
    const POINT q = onScreen(*row);
    platform::testing::mouseMove(q.x, q.y);
    tick();
    EXPECT_EQ(litRows(id), std::vector<String>{u"128 samples"});
    platform::testing::mouseButton(VK_LBUTTON, false, q.x, q.y);
    tick();
    EXPECT_EQ(button.getPopupMenu(), nullptr);
    EXPECT_EQ(button.getText(), u"128 samples");
    EXPECT_EQ(driverValue(u"BufferSize"), 128);

    // Pressed and released on the drop-down: the list stays open and a row takes a click.
    platform::testing::mouseMove(p.x, p.y);
    tick();
    platform::testing::mouseButton(VK_LBUTTON, true, p.x, p.y);
    tick();
    platform::testing::mouseButton(VK_LBUTTON, false, p.x, p.y);
    tick();
    ASSERT_NE(button.getPopupMenu(), nullptr);
    EXPECT_EQ(button.getText(), u"128 samples");
    click(*rowWith(id, u"256 samples"));
    tick();
    EXPECT_EQ(button.getText(), u"256 samples");
    EXPECT_EQ(driverValue(u"BufferSize"), 256);
}

// Each list opens with the row of the value in use lit and in view; Down lights the next one,
// which Return chooses.
TEST_F(DropDownListTest, AListOpensOnTheValueInUseAndDownMovesToTheNext) {
    struct tCase {
        const char16_t* id;
        const char16_t* inUse;  // chosen first, by a click on its row
        const char16_t* next;
        const char16_t* shownAfter;
    };
    const tCase cases[] = {
        {u"menuProcessBuffer", u"512 samples", u"1024 samples", u"1024 samples"},
        {u"menuUSBBuffer", u"2 ms", u"3 ms", u"3 ms"},
        {u"menuSampleRate", u"88200", u"96000", u"96000 Hz"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(narrow(c.id));
        click(dropDown(c.id));
        ASSERT_NE(rowWith(c.id, c.inUse), nullptr);
        click(*rowWith(c.id, c.inUse));
        tick();
        click(dropDown(c.id));
        tick();
        EXPECT_EQ(litRows(c.id), std::vector<String>{c.inUse});
        platform::testing::pressKey(VK_DOWN);
        tick();
        EXPECT_EQ(litRows(c.id), std::vector<String>{c.next});
        platform::testing::pressKey(VK_RETURN);
        tick();
        EXPECT_EQ(textOf(c.id), c.shownAfter);
    }
}

// The pointer moved onto a row lights it; a key then lights the next row and the row under the
// resting pointer goes dark; the pointer moving again lights its row. Return takes the lit one.
TEST_F(DropDownListTest, OneRowIsLitTheLastTheKeyboardOrAMovingPointerChose) {
    const char16_t* const id = u"menuSampleRate";
    click(dropDown(id));
    tick();
    QV::Tessel::Button* row = rowWith(id, u"44100");
    ASSERT_NE(row, nullptr);
    POINT p = onScreen(*row);
    platform::testing::mouseMove(p.x, p.y);
    tick();
    EXPECT_EQ(litRows(id), std::vector<String>{u"44100"});
    platform::testing::pressKey(VK_DOWN);
    tick();
    EXPECT_EQ(litRows(id), std::vector<String>{u"48000"}) << "the resting pointer keeps its row lit";
    platform::testing::mouseMove(p.x + 1, p.y);
    tick();
    EXPECT_EQ(litRows(id), std::vector<String>{u"44100"}) << "the pointer moved on its row";
    platform::testing::pressKey(VK_DOWN);
    platform::testing::pressKey(VK_DOWN);
    tick();
    EXPECT_EQ(litRows(id), std::vector<String>{u"88200"});
    platform::testing::pressKey(VK_RETURN);
    tick();
    EXPECT_EQ(textOf(id), u"88200 Hz");
    EXPECT_EQ(driverValue(u"SampleRate"), 88200);
}

}  // namespace
}  // namespace cpltest
