// The Sample Rate drop-down in the running panel when something else happens while its list is
// open or while the pointer is on it: About, the window hidden or deactivated, a menu of the bar,
// the device gone. The list closes and a click where one of its rows was changes nothing; a
// drop-down disabled under the pointer looks like the other disabled ones.
#include "PanelHost.h"

#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/PopupMenu.h"

#include <functional>

namespace cpltest {
namespace {

using Pixels = platform::testing::tPixels;

class DropDownStateTest : public PanelTest {
protected:
    POINT screenMiddle(const Widget& widget) const {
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
            for (int x = r.left; x < r.right; ++x) out.pixels.push_back(all.pixels[y * all.width + x]);
        return out;
    }
    QV::Tessel::ButtonMenu& rateMenu() const {
        return dynamic_cast<QV::Tessel::ButtonMenu&>(find(u"menuSampleRate"));
    }
    // The rectangle of the open list's row with that text.
    QV::GP::Rect rowOf(const char16_t* text) const {
        QV::Tessel::PopupMenu* menu = rateMenu().getPopupMenu();
        if (!menu) return {};
        for (Widget* row : menu->getList()->getRowsBar()->getChildren()) {
            auto* button = dynamic_cast<QV::Tessel::Button*>(row);
            if (button && button->getText() == text) return row->getRect();
        }
        return {};
    }
    void closePanel() {
        window->destroyWindow();
        delete window;
        window = nullptr;
        screen = nullptr;
    }
};

TEST_F(DropDownStateTest, AnOpenListClosesWhenSomethingElseTakesTheWindowOrItsDropDownGoesGrey) {
    struct tCase {
        const char* name;
        std::function<void(int zentrel)> act;
    };
    const tCase cases[] = {
        {"About opens", [this](int) { screen->showAbout(); }},
        {"the window is hidden", [this](int) { ShowWindow(hwnd(), SW_HIDE); }},
        {"another application is activated", [](int) { platform::testing::activateOtherApplication(); }},
        {"a menu of the bar opens", [this](int) { SendMessageW(hwnd(), WM_ENTERMENULOOP, FALSE, 0); }},
        {"the device goes", [this](int z) { unplug(z); }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int z = plug();
        openPanel();
        cycle();
        const QV::GP::String before = textOf(u"menuSampleRate");
        click(rateMenu());
        const QV::GP::Rect row = rowOf(u"96000");
        ASSERT_LT(row.left, row.right) << "the list did not open";

        c.act(z);
        tick();
        EXPECT_EQ(rateMenu().getPopupMenu(), nullptr);
        EXPECT_FALSE(rateMenu().hasFlag(Widget::Selected));
        ShowWindow(hwnd(), SW_SHOW);
        tick();
        EXPECT_EQ(rateMenu().getPopupMenu(), nullptr) << "open again once shown";
        clickAt((row.left + row.right) / 2, (row.top + row.bottom) / 2);
        cycle();
        if (device->isOpen()) {
            EXPECT_EQ(textOf(u"menuSampleRate"), before);
        }
        EXPECT_NE(driverValue(u"SampleRate"), 96000);
        closePanel();
        unplug(z);
    }
}

// The pointer on the Sample Rate drop-down, resting or holding the button down (which opens its
// list), when the device goes: the drop-down shows exactly what the Process Buffer one shows.
TEST_F(DropDownStateTest, ADropDownDisabledUnderThePointerLooksLikeTheOtherDisabledOnes) {
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "resting");
        const int z = plug();
        openPanel();
        cycle();
        QV::Tessel::ButtonMenu& rate = rateMenu();
        const POINT p = screenMiddle(rate);
        platform::testing::mouseMove(p.x, p.y);
        tick();
        if (held) platform::testing::mouseButton(VK_LBUTTON, true, p.x, p.y);
        cycle();
        unplug(z);
        cycle();
        ASSERT_FALSE(rate.isEnabled());
        EXPECT_FALSE(rate.isOver());
        EXPECT_FALSE(rate.isDown());
        const Pixels shown = pictureOf(rate);
        const Pixels other = pictureOf(find(u"menuProcessBuffer"));
        EXPECT_EQ(shown.width, other.width);
        EXPECT_TRUE(shown.pixels == other.pixels) << "the Sample Rate drop-down differs from the Process Buffer one";
        if (held) platform::testing::mouseButton(VK_LBUTTON, false, p.x, p.y);
        tick();
        closePanel();
    }
}

}  // namespace
}  // namespace cpltest
