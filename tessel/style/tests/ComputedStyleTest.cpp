// Per-state paint values: colours and palettes, fonts, alignments, pictures, animation index,
// displacements and the picture-includes-margin flag; and the typed readers.
#include "FakeStyleResources.h"
#include "FakeWidget.h"

#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleSheet.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using Testing::FakeStyleResources;
using Testing::FakeWidget;

// Each styleOf reloads the sheet, makes it the root's pane sheet and replaces computed, so a
// reference from an earlier call goes stale.
struct ComputedFixture : ::testing::Test {
    ComputedStyle& styleOf(FakeWidget& widget, const char* text) {
        EXPECT_TRUE(sheet.loadFromText(text));
        root.setPaneSheet(&sheet);
        computed = std::make_unique<ComputedStyle>(&widget, &resources);
        computed->fill();
        return *computed;
    }
    FakeStyleResources resources;
    StyleSheet sheet{&resources};
    FakeWidget root{"ControlPanel"};
    std::unique_ptr<ComputedStyle> computed;
};

TEST_F(ComputedFixture, ColoursFollowTheState) {
    FakeWidget& button = root.add("Button", "ControlPanelButton");
    ComputedStyle& style = styleOf(button, "Button.ControlPanelButton { foreground-color: #112233; background-color: #010101; "
                                           "background-border-color: #020202; foreground-border-color: #030303; "
                                           "selection-background-color: #040404; selection-foreground-color: #050505; }\n"
                                           "Button.ControlPanelButton:over { foreground-color: #445566; background-color: no; }\n"
                                           "Button { background-color: 5; selection-foreground-color: 3px; }\n");
    // Colours come back opaque, with 0xFF added above the declared #RRGGBB; the first argument
    // picks the slot and the second its border variant.
    EXPECT_EQ(style.getColor(2, false, 0), 0xFF112233u);
    EXPECT_EQ(style.getColor(0, false, 0), 0xFF010101u);
    EXPECT_EQ(style.getColor(0, true, 0), 0xFF020202u);
    EXPECT_EQ(style.getColor(2, true, 0), 0xFF030303u);
    EXPECT_EQ(style.getColor(1, true, 0), 0xFF030303u);
    EXPECT_EQ(style.getColor(1, false, 0), 0xFF040404u);
    EXPECT_EQ(style.getColor(3, false, 0), 0xFF050505u);
    button.setStates(FakeWidget::Over);
    EXPECT_EQ(style.getColor(2, false, 0), 0xFF445566u);
    EXPECT_EQ(style.getColor(0, false, 0), 0u);  // "no" makes it transparent while hovered
    // Slot 7 has no declaration in any rule, so it reads 0.
    EXPECT_EQ(style.getColor(7, false, 0), 0u);
}

TEST_F(ComputedFixture, PaletteColoursComeFromTheRoot) {
    FakeWidget& label = root.add("Label");
    const char* const withRoot = "Label { foreground-color: #0000FF; foreground-color-palette: 3; }\n"
                                 "ControlPanel { palette3-color2: #00FF00; }\n";
    // Palette index 2 with foreground-color-palette 3 reads palette3-color2 from the root widget's
    // rule.
    EXPECT_EQ(styleOf(label, withRoot).getColor(2, false, 2), 0xFF00FF00u);
    // computed is the style the previous styleOf built; palette index 0 keeps the plain colour.
    EXPECT_EQ(computed->getColor(2, false, 0), 0xFF0000FFu);
    // Without the root's palette rule the plain foreground colour is used.
    EXPECT_EQ(styleOf(label, "Label { foreground-color: #0000FF; foreground-color-palette: 3; }").getColor(2, false, 2),
              0xFF0000FFu);
}

TEST_F(ComputedFixture, FontAlignmentPictureAndFrames) {
    FakeWidget& box = root.add("Switcher", "NotificationCheckbox");
    ComputedStyle& style = styleOf(box, "Switcher { image: url(\"check.png\"); animations: 8; animation-index: 0; "
                                        "font-size: 14; horizontal-alignment: right; }\n"
                                        "Switcher:down { animation-index: 2; vertical-alignment: top; "
                                        "horizontal-alignment: sideways; }\n"
                                        "Switcher:over { animation-index: 4; vertical-alignment: middle; }\n"
                                        "Switcher:focus { animation-index: 2px; image: no; relative-left: 3; "
                                        "foreground-relative-top: 4; picture-includes-margin: yes; }\n"
                                        "Switcher:input { picture-includes-margin: maybe; animation-index: 1.5; }\n");
    ASSERT_NE(style.getPicture(), nullptr);
    EXPECT_EQ(resources.picture(style.getPicture()).first, "check.png");
    EXPECT_EQ(resources.font(style.getFont()).size, 14);
    // "right" reads as 1; with no vertical alignment declared the result is 1.
    EXPECT_EQ(style.getAlignment(), 1);
    EXPECT_EQ(style.getAnimationIndex(), 0);
    box.setStates(FakeWidget::Down);
    EXPECT_EQ(style.getAnimationIndex(), 2);
    // The :down rule's "top" gives 256, and its unknown "sideways" gives 4096 instead of the base
    // rule's right.
    EXPECT_EQ(style.getAlignment(), 256 | 4096);
    box.setStates(FakeWidget::Over);
    EXPECT_EQ(style.getAnimationIndex(), 4);
    // "middle" contributes 0, so the base rule's right alone remains.
    EXPECT_EQ(style.getAlignment(), 0 | 1);
    // "px" is not a frame index; the picture goes, displacements come.
    box.setStates(FakeWidget::Focus);
    EXPECT_EQ(style.getAnimationIndex(), 0);
    EXPECT_EQ(style.getPicture(), nullptr);
    EXPECT_EQ(style.getPictureDisplacement(), (Property::tPoint{3, 0}));
    EXPECT_EQ(style.getTextDisplacement(), (Property::tPoint{0, 4}));
    EXPECT_TRUE(style.getPictureIncludesMargin());
    box.setStates(FakeWidget::Input);
    // "maybe" reads as false.
    EXPECT_FALSE(style.getPictureIncludesMargin());
    // 1.5 is not an integer frame index, so the index reads 0.
    EXPECT_EQ(style.getAnimationIndex(), 0);
    // Input does not match the :focus rule, so the text displacement returns to 0,0.
    EXPECT_EQ(style.getTextDisplacement(), (Property::tPoint{0, 0}));
}

TEST_F(ComputedFixture, DefaultsWithoutRules) {
    FakeWidget& label = root.add("Label");
    // The only rule names Button, so nothing matches the label and every value is the default.
    ComputedStyle& style = styleOf(label, "Button { x: 1; }");
    EXPECT_EQ(style.getColor(0, false, 0), 0u);
    EXPECT_EQ(resources.font(style.getFont()), StyleResources::tFontRequest::getDefault());
    EXPECT_EQ(style.getAlignment(), 4096);
    EXPECT_EQ(style.getPicture(), nullptr);
    EXPECT_FALSE(style.getPictureIncludesMargin());
    EXPECT_EQ(style.getPictureDisplacement(), (Property::tPoint{0, 0}));
}

TEST_F(ComputedFixture, PictureIncludesMarginReadsFlagsKeywordsAndNumbers) {
    const std::pair<const char*, bool> cases[] = {{"yes", true}, {"true", true}, {"1", true},  {"0", false},
                                                  {"no", false}, {"false", false}, {"maybe", false}};
    for (const auto& [value, expected] : cases) {
        // A fresh label each case, and the sheet is reloaded so only that case's rule exists.
        FakeWidget& label = root.add("Label");
        const std::string text = std::string("Label { picture-includes-margin: ") + value + "; }";
        EXPECT_EQ(styleOf(label, text.c_str()).getPictureIncludesMargin(), expected) << value;
    }
}

TEST_F(ComputedFixture, TypedReaders) {
    FakeWidget& bar = root.add("Bar");
    ASSERT_TRUE(sheet.loadFromText("Bar { margin: 4; margin-left: 9px; spacing: no; width: 50%; min-width: 2.5; "
                                   "draw_foreground: true; background-color: no; image: no; outer-margin-top: 1; }"));
    root.setPaneSheet(&sheet);
    bool found = false;
    // getStyleInt ignores the unit, so "50%" reads as 50.
    EXPECT_EQ(getStyleInt(bar, "width", 7, &found), 50);
    EXPECT_TRUE(found);
    EXPECT_EQ(getStyleInt(bar, "spacing", 7, &found), 0);
    EXPECT_TRUE(found);
    // 2.5 is not an integer, so the fallback is returned with the flag cleared.
    EXPECT_EQ(getStyleInt(bar, "min-width", 7, &found), 7);
    EXPECT_FALSE(found);
    // Property names are matched case-sensitively.
    EXPECT_EQ(getStyleInt(bar, "Width", 7), 7);
    EXPECT_TRUE(getStyleFlag(bar, "draw_foreground", false));
    // "no" gives 0, not the fallback 5.
    EXPECT_EQ(getStyleColor(bar, "background-color", 5), 0u);
    // "image: no" becomes a derived null "picture" property, so it is found; the fallback 8 is
    // only a marker and is never dereferenced.
    EXPECT_EQ(getStylePicture(bar, "picture", reinterpret_cast<UIA::Picture*>(8), &found), nullptr);
    EXPECT_TRUE(found);
    std::int32_t l = 1, t = 2, r = 3, b = 4;
    getStyleBox(bar, "margin", l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{9, 4, 4, 4}));
    l = 1, t = 2, r = 3, b = 4;
    getStyleBox(bar, "outer-margin", l, t, r, b);
    // No "outer-margin" shorthand exists, so left, right and bottom keep the caller's values.
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{1, 1, 3, 4}));
}

}  // namespace
}  // namespace QV::Tessel
