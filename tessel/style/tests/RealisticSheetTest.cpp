// A sheet of a few hundred rules in the control panel's style, and the values it gives a tree
// of widgets like the control panel's in several states.
#include "FakeStyleResources.h"
#include "FakeWidget.h"
#include "RealisticStyles.h"
#include "StyleParserFixture.h"

#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleRegistry.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using Testing::FakeStyleResources;
using Testing::FakeWidget;

// Builds the widgets the sheet's selectors are written for: add(type, class, id) returns the new
// child and set returns the same widget, so calls chain; the saved pointers are the widgets the
// tests restyle.
struct ControlPanelTree {
    ControlPanelTree() : root("ControlPanel", "RootPanel", "RootPanel") {
        FakeWidget& header = root.add("Bar", "", "HeaderPanel");
        FakeWidget& titleBar = header.add("Bar", "", "barTitleBackground");
        title = &titleBar.add("Label", "", "labelTitle").set("device", "ZT1");
        about = &titleBar.add("Button", "", "btnAbout");
        FakeWidget& main = root.add("Bar", "", "MainPanel");
        FakeWidget& buttons = main.add("Bar", "", "ButtonPanel");
        audioButton = &buttons.add("Button", "ButtonPanelButton", "btnAudioSettings").set("isTopButton", "true");
        diagnosticsButton = &buttons.add("Button", "ButtonPanelButton", "btnDiagnostics");
        FakeWidget& tab = main.add("Bar", "", "TabPanel").add("Stack", "", "TabStack").add("AudioSettingsTab", "", "AudioSettingsTab");
        section = &tab.add("Bar", "ControlPanel", "barProcessing");
        FakeWidget& row1 = section->add("Bar", "", "barProcessingRow1");
        rowLabel = &row1.add("Label", "ControlPanelLabel", "label");
        sampleRate = &row1.add("ButtonMenu", "ControlPanelDropdown", "menuSampleRate");
        // latency is a direct child of barProcessingRow2 inside the ControlPanel-class section, so
        // of the ...::Label.ControlPanelReadOnlyValue rules only Row2's margin-right 2 matches it.
        latency = &section->add("Bar", "", "barProcessingRow2").add("Label", "ControlPanelReadOnlyValue", "readOnlyLatency");
        info = &root.add("InfoBar", "", "barInfo").set("background", "error");
        icon = &info->add("Label", "", "labelInfoIcon").set("icon", "error");
        aboutPanel = &root.add("Button", "", "AboutPanel").set("isSmall", "false");
        aboutBar = &aboutPanel->add("Bar", "", "AboutBar");
        FakeWidget& popup = root.add("PopupMenu", "ControlPanelDropdown", "popup");
        // Every link from the popup's list down to the row is a direct child, as the :: steps in
        // the PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button rules need.
        FakeWidget& widgets = popup.add("Vector<Button>", "ControlPanelDropdown", "menuitemlist").add("Bar", "ControlPanelDropdown", "widgets");
        row = &widgets.add("Button", "ControlPanelDropdown", "generic_Button_1").set("isSeparator", "false").set("isSubMenu", "false");
        separator = &widgets.add("Button", "ControlPanelDropdown", "generic_Button_2").set("isSeparator", "true").set("isSubMenu", "false");
        checkbox = &root.add("Switcher", "NotificationCheckbox", "check");
    }
    FakeWidget root;
    FakeWidget *title, *about, *audioButton, *diagnosticsButton, *section, *rowLabel, *sampleRate, *latency, *info,
        *icon, *aboutPanel, *aboutBar, *row, *separator, *checkbox;
};

struct RealisticSheetTest : ::testing::Test {
    // The text must be stored under its name before loadDefaultStyleSheet reads it, and the root
    // gets the loaded default sheet only afterwards, so the tree is styled from it.
    RealisticSheetTest() {
        resources.sheets["DefaultStyles.txt"] = Testing::kRealisticStyles;
        registry.loadDefaultStyleSheet("DefaultStyles.txt");
        tree.root.setPaneSheet(&registry.getDefaultStyleSheet());
    }
    // The computed style refilled, as a restyle does, in the given states.
    ComputedStyle& style(FakeWidget& widget, int states = 0) {
        // Only this widget's own states are replaced; ancestors keep theirs, which is how a
        // disabled root or section reaches the widget through :!enabled.
        widget.setStates(states);
        registry.updateComputedStyle(widget);
        return registry.getComputedStyle(widget);
    }
    // Colour slot 0 is read as the background and slot 2 as the foreground, both as 0xAARRGGBB:
    // rgb( 20, 40, 60 ) gives 0xFF14283C and "no" gives 0.
    std::uint32_t background(FakeWidget& widget, int states = 0) { return style(widget, states).getColor(0, false, 0); }
    std::uint32_t foreground(FakeWidget& widget, int states = 0) { return style(widget, states).getColor(2, false, 0); }
    const std::string& pictureName(FakeWidget& widget, int states = 0) {
        UIA::Picture* picture = style(widget, states).getPicture();
        static const std::string none = "(none)";
        return picture ? resources.picture(picture).first : none;
    }

    FakeStyleResources resources;
    StyleRegistry registry{&resources};
    ControlPanelTree tree;
};

TEST_F(RealisticSheetTest, ParsesWithOnlyTheRepeatedConstantReported) {
    StyleParser2 parser(nullptr, &resources);
    ASSERT_TRUE(parser.parseString(resources.sheets["DefaultStyles.txt"]));
    EXPECT_GE(parser.rules().size(), 300u);
    EXPECT_EQ(Testing::errorLines(parser.errors()),
              std::vector<std::string>{"13: PARSER ERROR at line 13: constant already defined"});
}

TEST_F(RealisticSheetTest, TabButtons) {
    FakeWidget& audio = *tree.audioButton;
    EXPECT_EQ(foreground(audio), 0xFF808080u);
    EXPECT_EQ(background(audio), 0u);
    EXPECT_EQ(background(audio, FakeWidget::Over), 0xFF14283Cu);
    EXPECT_EQ(background(audio, FakeWidget::Selected), 0xFF006EA0u);
    EXPECT_EQ(foreground(audio, FakeWidget::Selected), 0xFFFFFFFFu);
    // This button has isTopButton=true, so [isTopButton=true]:selected:over (0x10000 + 16 + 1 +
    // 512) beats plain :selected:over (0x10000 + 1 + 512) with 0xFF00BEFF; the diagnostics button
    // lacks the attribute and gets $colorAccent.
    EXPECT_EQ(background(audio, FakeWidget::Selected | FakeWidget::Over), 0xFF00BEFFu);
    EXPECT_EQ(background(*tree.diagnosticsButton, FakeWidget::Selected | FakeWidget::Over), 0xFF00A0DCu);
    // Disabling only the root still makes :!enabled match the button, giving rgb( 70, 70, 70 ) =
    // 0xFF464646; the root is reset before the margin checks.
    tree.root.setStates(FakeWidget::Disabled);
    EXPECT_EQ(foreground(audio), 0xFF464646u);
    tree.root.setStates(0);
    std::int32_t l = 0, t = 0, r = 0, b = 0;
    getStyleBox(audio, "margin", l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{16, 6, 0, 0}));
    EXPECT_EQ(getStyleInt(audio, "height", 0), 36);
}

TEST_F(RealisticSheetTest, MenuRows) {
    FakeWidget& row = *tree.row;
    EXPECT_EQ(background(row), 0u);
    EXPECT_EQ(foreground(row), 0xFF000000u);
    EXPECT_EQ(background(row, FakeWidget::Over), 0xFF00A0DCu);
    EXPECT_EQ(foreground(row, FakeWidget::Over), 0xFFFFFFFFu);
    EXPECT_EQ(background(row, FakeWidget::Focus), 0xFF006EA0u);
    EXPECT_EQ(style(row).getAlignment(), 4096);
    // Height 18 comes from the chain rule, whose weight 0x1000000 + 0x10000 + 4 is far above the
    // 16 + 1 of Button[isSeparator=true].
    EXPECT_EQ(getStyleInt(row, "height", 0), 18);
    // The id chain outweighs the separator's own height.
    EXPECT_EQ(getStyleInt(*tree.separator, "height", 0), 18);
    // The separator's image comes from Button[isSeparator=true]; the row has isSeparator=false and
    // isSubMenu=false, so no image rule matches it and the fallback name is returned.
    EXPECT_EQ(pictureName(*tree.separator), "separator.png");
    EXPECT_EQ(pictureName(row), "(none)");
}

TEST_F(RealisticSheetTest, SectionsLabelsAndMenus) {
    EXPECT_EQ(background(*tree.section), 0xFF182C3Cu);
    EXPECT_EQ(style(*tree.section).getColor(0, true, 0), 0xFF284054u);
    EXPECT_EQ(foreground(*tree.latency), 0xFF00A0DCu);
    EXPECT_EQ(style(*tree.latency).getAlignment(), 1);
    EXPECT_EQ(getStyleInt(*tree.latency, "margin-right", 0), 2);
    // Bar#barProcessingRow1 Label#label (two ids, 0x2000002) outweighs Label.ControlPanelLabel's
    // width 150 (0x10001).
    EXPECT_EQ(getStyleInt(*tree.rowLabel, "width", 0), 141);
    tree.section->setStates(FakeWidget::Disabled);
    EXPECT_EQ(background(*tree.section, FakeWidget::Disabled), 0xFF1E1E1Eu);
    // Label#readOnlyLatency:!enabled (0x1000101) beats Label.ControlPanelReadOnlyValue:!enabled
    // (0x10101), so rgb( 90, 90, 90 ) wins over $colorTextDim.
    EXPECT_EQ(foreground(*tree.latency), 0xFF5A5A5Au);
    EXPECT_EQ(foreground(*tree.rowLabel), 0xFF808080u);
    // With the section disabled, ButtonMenu#menuSampleRate:!enabled sets index 0 and outweighs the
    // class :over rule's index 1.
    EXPECT_EQ(style(*tree.sampleRate, FakeWidget::Over).getAnimationIndex(), 0);
    tree.section->setStates(0);

    ComputedStyle& menu = style(*tree.sampleRate);
    // No stateless rule matching this menu sets animation-index; frame count 3 and right 18 come
    // from animations: 3 and fixed-right: 18.
    EXPECT_EQ(menu.getAnimationIndex(), 0);
    const auto& picture = resources.picture(menu.getPicture());
    EXPECT_EQ(picture.first, "dropdown.png");
    EXPECT_EQ(picture.second.frameCount, 3);
    EXPECT_EQ(picture.second.borderFlags, 2u);
    EXPECT_EQ(picture.second.right, 18);
    EXPECT_EQ(style(*tree.sampleRate, FakeWidget::Over).getAnimationIndex(), 1);
    EXPECT_EQ(style(*tree.sampleRate, FakeWidget::Selected).getAnimationIndex(), 2);
}

TEST_F(RealisticSheetTest, HeaderAboutInfoAndCheckbox) {
    EXPECT_EQ(background(tree.root), 0xE6102331u);
    // Label#labelTitle[device=ZT1] adds 16 over Label#labelTitle, so $colorAccent replaces white
    // while font-size 18 still comes from the plain id rule.
    EXPECT_EQ(foreground(*tree.title), 0xFF00A0DCu);
    EXPECT_EQ(resources.font(style(*tree.title).getFont()).size, 18);
    EXPECT_EQ(style(*tree.about, FakeWidget::Over).getAnimationIndex(), 1);
    EXPECT_EQ(style(*tree.about, FakeWidget::Down).getAnimationIndex(), 2);
    EXPECT_EQ(background(*tree.info), 0xFFDC2828u);
    EXPECT_EQ(pictureName(*tree.icon), "icon_error.png");

    // The image depends on an ancestor's attribute; each pictureName call refills the style, so
    // changing isSmall alone switches the picture.
    EXPECT_EQ(pictureName(*tree.aboutBar), "about_large.png");
    tree.aboutPanel->set("isSmall", "true");
    EXPECT_EQ(pictureName(*tree.aboutBar), "about_small.png");

    FakeWidget& box = *tree.checkbox;
    EXPECT_EQ(style(box).getAnimationIndex(), 0);
    EXPECT_EQ(style(box, FakeWidget::Down).getAnimationIndex(), 2);
    EXPECT_EQ(style(box, FakeWidget::Over).getAnimationIndex(), 4);
    // With both states set the test expects :down's index 2, not :over's 4, though both rules
    // weigh 0x10000 + 1 + 256.
    EXPECT_EQ(style(box, FakeWidget::Over | FakeWidget::Down).getAnimationIndex(), 2);
    EXPECT_EQ(resources.picture(style(box).getPicture()).second.frameCount, 8);
    EXPECT_EQ(getStyleInt(box, "animations_for_range", 0), 2);
}

}  // namespace
}  // namespace QV::Tessel
