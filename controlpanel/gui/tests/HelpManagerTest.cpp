// Tool tips: the texts by help id, where the label goes, and when it shows and hides.
#include "QV/DRV/GUI/HelpManager.h"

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
        const HelpManager::tPlacement p = HelpManager::place(c.in);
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
