// Long texts on the running panel: every message of the info bar, in every look, on both pages,
// and the tool tip of every widget that has one, on its page, lie whole inside the window.
#include "PanelHost.h"

#include "QV/DRV/GUI/HelpManager.h"
#include "QV/DRV/GUI/InfoBar.h"
#include "QV/DRV/GUI/InfoMessageTable.h"
#include "QV/GP/TextConversion.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using QV::DRV::GUI::ControlPanel;
using QV::DRV::GUI::InfoBar;

class WholeTextsTest : public cpltest::PanelTest {
protected:
    // Looks up the widget by id and casts it to a label, so every id passed here has to name a
    // `Label`.
    const QV::Tessel::Label& label(const char16_t* id) const {
        return static_cast<const QV::Tessel::Label&>(find(id));
    }
    // Layout and geometry as the next tick makes them, without running the screen's poll, which
    // posts the page's own message.
    void layOut() {
        // The pump lets posted messages run between two updates, and the second update lays out
        // again after them. A size change they cause is then already in the geometry measured
        // next.
        window->update();
        platform::testing::pumpUntilIdle();
        window->update();
    }
    void selectPage(std::int32_t tab) {
        screen->selectTab(tab);
        // The tick after the switch shows and lays out the new page before anything on it is
        // measured.
        tick();
    }
    QV::GP::Rect client() const {
        RECT r;
        GetClientRect(hwnd(), &r);
        return {r.left, r.top, r.right, r.bottom};
    }
    // The shown widgets of a page that carry a help id, depth first.
    static void collectHelpWidgets(Widget& widget, std::vector<Widget*>& out) {
        // A hidden widget cuts off its whole subtree, so children of a hidden parent are never
        // collected.
        if (!widget.isVisible()) return;
        // A negative help id means none. A widget with an id is collected and its children are
        // still searched, parent first.
        if (widget.getHelpId() >= 0) out.push_back(&widget);
        for (Widget* child : widget.getChildren()) collectHelpWidgets(*child, out);
    }
};

TEST_F(WholeTextsTest, EveryInfoMessageIsShownWholeInTheBarInEveryLookOnBothPages) {
    plug();
    openPanel();
    cycle();
    InfoBar& bar = *screen->getInfoBar();
    for (std::int32_t tab : {ControlPanel::AudioSettings, ControlPanel::Diagnostics}) {
        selectPage(tab);
        // The page's own one-line bar height and window bottom are taken before any long message,
        // as the baseline for the end of the loop.
        const std::int32_t oneLineBar = bar.getSize().height;
        const std::int32_t oneLineWindow = client().bottom;
        for (const auto& [code, text] : QV::DRV::GUI::InfoMessageTable) {
            for (std::int32_t kind : {InfoBar::Ok, InfoBar::Error, InfoBar::Info}) {
                SCOPED_TRACE("page " + std::to_string(tab) + ", code " + std::to_string(code) + ", kind " +
                             std::to_string(kind));
                // Every code of the table is posted once in each kind, so a text must fit whatever
                // look that kind gives the bar.
                bar.setMessage(kind, code, 0);
                layOut();
                // This holds only because `layOut()` does not run the poll; a poll would post the
                // page's message over the one under test.
                ASSERT_EQ(textOf(u"labelInfoMessage"), text) << "nothing else posted in between";
                cpltest::expectShownWhole(label(u"labelInfoMessage"));
                EXPECT_TRUE(client().contains(bar.getRect())) << "the bar lies inside the window";
            }
        }
        // A short message again must shrink the bar and the window back to their one-line sizes.
        bar.setMessage(InfoBar::Ok, QV::DRV::GUI::InfoConnected, 0);
        layOut();
        EXPECT_EQ(bar.getSize().height, oneLineBar) << "a short message again: the bar's own height";
        EXPECT_EQ(client().bottom, oneLineWindow) << "and the window's";
    }
}

TEST_F(WholeTextsTest, TheToolTipOfEveryWidgetLiesWholeInsideTheWindowBesideTheWidget) {
    plug();
    openPanel();
    cycle();
    const QV::DRV::GUI::HelpManager& help = screen->getHelpManager();
    const QV::Tessel::Label& tip = label(u"labelToolTip");
    std::set<std::int32_t> met;
    for (const auto& [tab, page] : {std::pair{ControlPanel::AudioSettings, u"AudioSettingsTab"},
                                    std::pair{ControlPanel::Diagnostics, u"DiagnosticsTab"}}) {
        selectPage(tab);
        // The help manager's right edge for tips must equal the client width of the page now
        // selected.
        EXPECT_EQ(help.rightLimit, client().right) << "tips keep within the window the page has";
        std::vector<Widget*> widgets;
        collectHelpWidgets(find(page), widgets);
        for (Widget* widget : widgets) {
            // Only widgets whose help id has a text are checked; the rest are skipped without a
            // trace.
            const QV::GP::String* text = help.findText(static_cast<std::uint32_t>(widget->getHelpId()));
            if (!text) continue;
            SCOPED_TRACE(QV::GP::wideToUtf8(widget->getId().c_str()));
            const QV::GP::Rect r = widget->getRect();
            POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(hwnd(), &p);
            platform::testing::mouseMove(p.x, p.y);
            // The tip appears with the next poll cycle after the pointer comes to rest, not on the
            // move itself.
            cycle();
            ASSERT_TRUE(tip.hasFlag(Widget::Drawn) && tip.isEnabled()) << "the tip shows";
            ASSERT_EQ(tip.getText(), *text);
            cpltest::expectShownWhole(tip);
            EXPECT_TRUE(client().contains(tip.getRect())) << "the tip lies inside the window";
            const QV::GP::Rect under = help.getCurrentWidget()->getRect();
            // Only vertical separation counts: the tip may overlap the widget sideways but must
            // lie fully above or fully below it.
            EXPECT_TRUE(tip.getRect().bottom <= under.top || tip.getRect().top >= under.bottom)
                << "the tip is above or below the widget, not over it";
            // Only help ids whose tip was actually shown and checked are recorded.
            met.insert(widget->getHelpId());
        }
    }
    const std::set<std::int32_t> program = {1, 2, 3, 4, 5, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // An exact set comparison: an id that is missing or an extra one both fail.
    EXPECT_EQ(met, program) << "the help ids the two pages show";
}

}  // namespace
