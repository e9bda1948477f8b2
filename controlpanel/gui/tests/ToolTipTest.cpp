// Tool tips in the running panel: the pointer rests on a value of the Diagnostics page, the tip
// comes with the next poll cycle above it, and goes on a click, when the pointer leaves the
// window and when the user switches tool tips off.
#include "PanelHost.h"

#include "QV/DRV/GUI/HelpManager.h"
#include "QV/Tessel/Label.h"

namespace {

class ToolTipTest : public cpltest::PanelTest {
protected:
    void pointAt(const Widget& widget) {
        const QV::GP::Rect r = widget.getRect();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(hwnd(), &p);
        platform::testing::mouseMove(p.x, p.y);
        tick();
    }
    const QV::Tessel::Label& tip() const { return static_cast<const QV::Tessel::Label&>(find(u"labelToolTip")); }
    bool tipShown() const { return tip().hasFlag(Widget::Drawn) && tip().isEnabled(); }
};

TEST_F(ToolTipTest, ComesWithTheNextCycleAboveTheValueAndGoesOnAClickOrWhenThePointerLeaves) {
    plug();
    openPanel(u"diagnostics");
    cycle();
    const Widget& value = find(u"readOnlyUnderruns");
    pointAt(value);
    EXPECT_FALSE(tipShown());
    cycle();
    ASSERT_TRUE(tipShown());
    EXPECT_EQ(tip().getText(), *screen->getHelpManager().findText(20));
    // The text is wider than the room right of the value: the tip ends at the content's edge.
    const auto at = tip().getPosition();
    const auto& margins = tip().getOuterMargins();
    const std::int32_t limit = screen->getHelpManager().rightLimit;
    ASSERT_GT(limit, 0);
    EXPECT_EQ(at.x, limit - tip().getSize().width - margins.right);
    EXPECT_GE(at.x, margins.left);
    EXPECT_EQ(at.y, value.getAbsolutePosition().y - tip().getSize().height - margins.bottom) << "above the value";

    click(find(u"buttonResetDetection"));
    EXPECT_FALSE(tipShown()) << "a click hides it";

    pointAt(value);
    cycle();
    ASSERT_TRUE(tipShown());
    RECT window;
    GetWindowRect(hwnd(), &window);
    platform::testing::mouseMove(window.right + 20, window.bottom + 20);
    tick();
    EXPECT_FALSE(tipShown()) << "the pointer left the window";

    screen->setShowTooltips(false);
    pointAt(value);
    cycle();
    EXPECT_FALSE(tipShown()) << "switched off";
}

}  // namespace
