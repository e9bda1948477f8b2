// Tool tips: the texts by help id, where the label goes, and when it shows and hides.
#include "QV/DRV/GUI/HelpManager.h"

#include "QV/GP/Region.h"
#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Label.h"

#include <gtest/gtest.h>

using QV::DRV::GUI::HelpManager;

namespace {

TEST(HelpManagerTest, PlacesTheLabelAboveTheWidgetInsideTheContentWidth) {
    struct Case {
        const char* what;
        HelpManager::tPlacementInput in;
        std::int32_t x, y;
    } cases[] = {
        // widget x, y, w, h; label w, h; margins l, t, r, b; right limit
        {"three quarters across, above", {100, 200, 200, 20, 120, 30, 6, 0, 0, 4, 0}, 256, 166},
        {"room above exactly", {100, 60, 200, 20, 120, 30, 0, 0, 0, 0, 0}, 250, 30},
        {"too close to the top: below", {100, 59, 200, 20, 120, 30, 0, 0, 0, 0, 0}, 250, 79},
        {"below keeps the margin as gap", {100, 10, 200, 20, 120, 30, 0, 2, 0, 4, 0}, 250, 34},
        {"past the right limit: moved left", {250, 200, 200, 20, 120, 30, 0, 0, 18, 0, 500}, 362, 170},
        {"at the right limit: stays", {200, 200, 200, 20, 120, 30, 0, 0, 30, 0, 500}, 350, 170},
        {"no limit: stays", {200, 200, 200, 20, 120, 30, 0, 0, 18, 0, 0}, 350, 170},
        {"wider than the content: left edge", {200, 200, 200, 20, 600, 30, 5, 0, 18, 0, 500}, 5, 170},
    };
    for (const Case& c : cases) {
        const QV::UIA::tPoint p = HelpManager::place(c.in);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

TEST(HelpManagerTest, HoldsTheTextsOfIdsOneToThirtyThree) {
    HelpManager help;
    EXPECT_EQ(help.findText(0), nullptr);
    EXPECT_EQ(help.findText(34), nullptr);
    for (std::uint32_t id = 1; id <= 33; ++id) {
        ASSERT_NE(help.findText(id), nullptr) << id;
        EXPECT_EQ(help.findText(id)->empty(), id >= 16 && id <= 18) << id;
    }
    EXPECT_EQ(*help.findText(33), u"Update the firmware of the connected device.");
    // Typographic quotes and line breaks are part of the texts.
    EXPECT_NE(help.findText(6)->find(u"is \u201Cinternal\u201D.\nWhen you switch to \u2018external\u2019"),
              std::u16string::npos);
}

}  // namespace

namespace {

// A help manager with its label, as the control panel sets it up.
class HelpStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.addChild(label, u"labelToolTip", true);
        root.addChild(&first, u"first", false);
        root.addChild(&second, u"second", false);
        label->setFlag(QV::Tessel::Widget::Floating, true);
        label->setEnabled(false);
        label->setDrawn(false);
        first.setPosition({100, 200});
        second.setPosition({300, 200});
        help.toolTipLabel = label;
        help.showDelay = 1;
    }
    void TearDown() override {
        root.removeChild(&first);
        root.removeChild(&second);
    }
    // Widgets keep their dirty areas in the shared rectangle pool.
    struct RectPool {
        RectPool() { QV::GP::Region::initRectPool(); }
        ~RectPool() { QV::GP::Region::shutdownRectPool(); }
    } pool;
    bool shown() const { return label->hasFlag(QV::Tessel::Widget::Drawn) && label->isEnabled(); }

    QV::Tessel::Bar root;
    QV::Tessel::Label* label = (new QV::Tessel::Label())->init(u"", "ToolTip");
    QV::Tessel::Bar first;
    QV::Tessel::Bar second;
    HelpManager help;
};

TEST_F(HelpStatesTest, ShowsOnTheNextTickAndHidesOnActivation) {
    help.showHelp(first, u"one");
    EXPECT_EQ(label->getText(), u"one");
    EXPECT_TRUE(help.isPending());
    EXPECT_FALSE(shown()) << "not before the timer's next expiry";
    help.tick();
    EXPECT_TRUE(shown());
    EXPECT_FALSE(help.isPending());

    // The pointer moves within the same widget: placed again, still shown, one more tick.
    help.showHelp(first, u"one");
    EXPECT_TRUE(shown());
    EXPECT_TRUE(help.isPending());

    help.onActivate(0, nullptr, 0);  // a click, also while pending
    EXPECT_FALSE(shown());
    EXPECT_FALSE(help.isPending());
    EXPECT_EQ(help.getCurrentWidget(), nullptr);
    help.tick();
    EXPECT_FALSE(shown());
}

TEST_F(HelpStatesTest, AnotherWidgetRestartsTheCountAndTheSwitchStopsNewTips) {
    help.showDelay = 2;
    help.showHelp(first, u"one");
    help.tick();
    help.showHelp(second, u"two");
    EXPECT_EQ(help.getCurrentWidget(), &second);
    help.tick();
    EXPECT_FALSE(shown()) << "the count started again for the second widget";
    help.tick();
    EXPECT_TRUE(shown());
    EXPECT_EQ(label->getText(), u"two");

    help.enabled = false;
    help.showHelp(first, u"one");
    EXPECT_EQ(label->getText(), u"two");
    EXPECT_FALSE(help.isPending());
    help.hideHelp();  // a tip already shown still goes
    EXPECT_FALSE(shown());
}

}  // namespace
