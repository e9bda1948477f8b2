// The cascade: rules ordered by specificity with the first added winning ties, the per-widget
// candidate cache, the compiled font, picture and displacement values, and the registry's
// default sheet with its fallback.
#include "FakeStyleResources.h"
#include "FakeWidget.h"

#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleRegistry.h"
#include "QV/Tessel/StyleSheet.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using Testing::FakeStyleResources;
using Testing::FakeWidget;

struct SheetFixture : ::testing::Test {
    void load(const char* text) {
        // The sheet is hung on the root only after it loads, because widgets added under the root
        // find their rules through the root's pane sheet.
        ASSERT_TRUE(sheet.loadFromText(text));
        root.setPaneSheet(&sheet);
    }
    // 0xDEADBEEF comes back whenever no rule gives the property, so a missing value shows as that
    // exact number (see the last check of the first test).
    std::uint32_t color(const FakeWidget& w, const char* name = "background-color") {
        return getStyleColor(w, name, 0xDEADBEEF);
    }
    FakeStyleResources resources;
    // The sheet keeps a pointer to resources, which works because members are built in declaration
    // order and resources is declared first.
    StyleSheet sheet{&resources};
    FakeWidget root{"ControlPanel", "RootPanel", "RootPanel"};
};

// The rules are ranked by specificity: type only, then type with class, then class with state,
// then id. Equal ranks fall back to the order of adding. A colour with no alpha, such as #000001,
// is read with full alpha as 0xFF000001.
TEST_F(SheetFixture, SpecificityThenFirstAddedWins) {
    load("Button { background-color: #000001; background-color: #000002; }\n"
         "Button { background-color: #000003; }\n"
         "Button.ControlPanelButton:over { background-color: #000004; }\n"
         "Button.ControlPanelButton { background-color: #000005; }\n"
         "Button#btn, Button#btn2 { background-color: #000006; }\n"
         "Label.a, Label { background-color: #000007; }\n");
    FakeWidget& plain = root.add("Button");
    FakeWidget& styled = root.add("Button", "ControlPanelButton");
    FakeWidget& named = root.add("Button", "ControlPanelButton", "btn");
    FakeWidget& label = root.add("Label");
    // The plain button matches only the two type-only rules. They tie, so the first rule wins, and
    // inside it the first declaration wins: 1, not 2 or 3.
    EXPECT_EQ(color(plain), 0xFF000001u);
    // The class rule outranks the type-only rules, and the ":over" rule is skipped while the
    // button has no Over state.
    EXPECT_EQ(color(styled), 0xFF000005u);
    styled.setStates(FakeWidget::Over);
    // Once the button is Over, class plus state outranks class alone.
    EXPECT_EQ(color(styled), 0xFF000004u);
    named.setStates(FakeWidget::Over);
    // The id selector outranks class plus state, and a selector list matches when any one of its
    // selectors does; here only the first, "Button#btn", matches.
    EXPECT_EQ(color(named), 0xFF000006u);
    // The label has no class "a", but the plain "Label" part of the list still matches it.
    EXPECT_EQ(color(label), 0xFF000007u);
    // No rule sets foreground-color, so the default comes back as it was passed, with no alpha
    // added.
    EXPECT_EQ(color(label, "foreground-color"), 0xDEADBEEFu);
}

TEST_F(SheetFixture, CandidatesAreCachedPerWidgetAndStateChangesNeedNoClearing) {
    // Three rules name "x" for a Button: the plain one, the state one and the attribute one. The
    // Label rule is not a candidate for a Button.
    load("Button { x: 1; }\nButton:over { x: 2; }\nButton[kind=a] { x: 3; }\nLabel { x: 4; }");
    FakeWidget& button = root.add("Button");
    // Candidates are filtered by type only, so states and attributes are tested at each lookup
    // rather than when the list is built.
    const StyleSheet::tRuleList& list = sheet.candidates(button, "x");
    EXPECT_EQ(list.size(), 3u);
    // Comparing addresses proves the second call returns the cached list instead of rebuilding it.
    EXPECT_EQ(&sheet.candidates(button, "x"), &list);  // a hit: the same cached list
    EXPECT_EQ(getStyleInt(button, "x", 0), 1);
    button.setStates(FakeWidget::Over);
    EXPECT_EQ(getStyleInt(button, "x", 0), 2);
    button.set("kind", "a");
    EXPECT_EQ(getStyleInt(button, "x", 0), 2);  // the state outweighs the attribute
    button.setStates(0);
    // With the state gone, the attribute rule outranks the plain type rule.
    EXPECT_EQ(getStyleInt(button, "x", 0), 3);
    EXPECT_EQ(&sheet.candidates(button, "x"), &list);
    EXPECT_TRUE(sheet.candidates(button, "nothing").empty());

    StyleSheet::tRuleList collected;
    // collectValues fills a caller's list and tests no states, so "Button:over" is included even
    // though the button is not Over.
    sheet.collectValues(button, "x", collected);
    EXPECT_EQ(collected.size(), 3u);  // states are not tested
    // forgetWidget drops the widget's cache entry; the next call builds the list again, with the
    // same three rules.
    sheet.forgetWidget(&button);
    EXPECT_EQ(sheet.candidates(button, "x").size(), 3u);
}

// The sheet compiles raw declarations into derived properties. "image" and "animations" become
// "picture", the font-* declarations become "font", fixed-* go into the picture's borders, and the
// relative-* declarations become displacement points.
TEST_F(SheetFixture, CompiledPictureFontAndDisplacements) {
    load("Button { image: url(\"button.png\"); animations: 8; }\n"
         "Button:over { fixed: 3; }\n"
         "Button:down { image: no; }\n"
         "Label { font-size: 12; }\n"
         "Label.small { font-size: 11px; }\n"
         "Label.family { font-family: Sans; font-style: bold; font-style: nonsense; }\n"
         "Label.file { font-name: url(\"raldo.ttf\"); font-size: 2.5; }\n"
         "Bar { fixed-top: 2; fixed-left: 4; image: url(\"bar.png\"); relative-left: 5; foreground-relative-top: -1; }\n"
         "Bar.missing { image: url(\"missing.png\"); fixed: 1.5; }\n");
    FakeWidget& button = root.add("Button");
    // The lookup asks for "picture", although no rule names it; the value is the compiled one.
    const Property* picture = sheet.findValue(button, "picture");
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->unit, Property::UnitPicture);
    auto* token = boost::get<UIA::Picture*>(picture->value);
    // The fake records each picture request as a pair of file name and picture properties, keyed
    // by the token it returned.
    EXPECT_EQ(resources.picture(token).first, "button.png");
    // "animations: 8" becomes the frame count of the picture request.
    EXPECT_EQ(resources.picture(token).second.frameCount, 8);
    // The "over" rule sets only "fixed": it makes no picture, so the first rule's stays.
    button.setStates(FakeWidget::Over);
    EXPECT_EQ(boost::get<UIA::Picture*>(sheet.findValue(button, "picture")->value), token);
    EXPECT_EQ(getStyleInt(button, "fixed", 0), 3);
    button.setStates(FakeWidget::Down);
    // "image: no" in the Down rule compiles to a picture that is null.
    EXPECT_EQ(boost::get<UIA::Picture*>(sheet.findValue(button, "picture")->value), nullptr);

    EXPECT_FALSE(sheet.findValue(root.add("Label"), "font"));  // the default description makes no font
    // Each call adds a fresh Label with the given class and returns the font request the fake
    // recorded, or an empty request when no font was made.
    const auto fontOf = [&](const char* style) {
        const Property* font = sheet.findValue(root.add("Label", style), "font");
        EXPECT_TRUE(font) << style;
        return font ? resources.font(boost::get<UIA::Font*>(font->value)) : StyleResources::tFontRequest();
    };
    // Size 11 comes from the class rule, which outranks the plain Label's 12. The px suffix shows
    // only in the second field, which is 0 in the other two cases.
    EXPECT_EQ(fontOf("small"), (StyleResources::tFontRequest{u"", 1, 11, 0}));
    // Size 12 comes from the less specific plain Label rule, so a font draws its declarations from
    // every matching rule.
    EXPECT_EQ(fontOf("family"), (StyleResources::tFontRequest{u"Sans", 0, 12, 1 + 8}));
    // A fractional size of 2.5 is not taken, so the size stays at the plain Label's 12, and the
    // url names the font file.
    EXPECT_EQ(fontOf("file"), (StyleResources::tFontRequest{u"raldo.ttf", 0, 12, 0}));

    FakeWidget& bar = root.add("Bar");
    const auto& barPicture = resources.picture(boost::get<UIA::Picture*>(sheet.findValue(bar, "picture")->value));
    // fixed-top 2 and fixed-left 4 go into the picture's border fields, not into a property of
    // their own.
    EXPECT_EQ(barPicture.second.borderFlags, 3u);
    EXPECT_EQ(barPicture.second.top, 2);
    EXPECT_EQ(barPicture.second.left, 4);
    // relative-left 5 moves the picture to {5, 0}, and foreground-relative-top -1 moves the text
    // to {0, -1}.
    EXPECT_EQ(boost::get<Property::tPoint>(sheet.findValue(bar, "picture-displacement")->value), (Property::tPoint{5, 0}));
    EXPECT_EQ(boost::get<Property::tPoint>(sheet.findValue(bar, "text-displacement")->value), (Property::tPoint{0, -1}));
    // A picture that cannot be made is stored as null; a fractional border is left out.
    const Property* missing = sheet.findValue(root.add("Bar", "missing"), "picture");
    // The property is still found even though the picture is null, so "picture" shadows any less
    // specific rule.
    ASSERT_TRUE(missing);
    EXPECT_EQ(boost::get<UIA::Picture*>(missing->value), nullptr);
}

TEST(StyleRegistryTest, FallbackRulesUntilASheetIsLoaded) {
    FakeStyleResources resources;
    resources.sheets["Skin.txt"] = "Label { background-color: #010203; }";
    resources.sheets["Wide.txt"] = std::string("\xFF\xFE\x41\0", 4);
    // Building the registry makes it the one StyleRegistry::get returns.
    StyleRegistry registry(&resources);
    EXPECT_EQ(StyleRegistry::get(), &registry);
    FakeWidget root("Bar");
    root.setPaneSheet(&registry.getDefaultStyleSheet());
    FakeWidget& label = root.add("Label");
    const auto background = [](const FakeWidget& w) { return getStyleColor(w, "background-color", 0); };
    // Before any sheet is loaded, the default sheet carries fallback rules, which colour the root
    // Bar and the Label differently.
    EXPECT_EQ(background(root), 0xFF202020u);
    EXPECT_EQ(background(label), 0xFFC0C0C0u);
    EXPECT_EQ(getStyleColor(label, "background-border-color", 0), 0xFF808080u);
    EXPECT_EQ(getStyleColor(label, "foreground-color", 1), 0xFF000000u);
    label.setStates(FakeWidget::Down);
    // The fallback has separate colours for the Down and Over states.
    EXPECT_EQ(background(label), 0xFFB0B0B0u);
    label.setStates(FakeWidget::Over);
    EXPECT_EQ(background(label), 0xFFD0D0D0u);
    label.setStates(0);

    // A sheet that cannot be opened or read keeps the rules there are.
    registry.loadDefaultStyleSheet("Missing.txt");
    // The name is recorded even though the sheet could not be read, and the fallback colours stay.
    EXPECT_EQ(registry.getDefaultStyleSheetName(), "Missing.txt");
    EXPECT_EQ(background(label), 0xFFC0C0C0u);
    // The fake hands back these bytes for "Wide.txt", and the sheet reader does not take them, so
    // the fallback stays here too.
    registry.loadDefaultStyleSheet("Wide.txt");
    EXPECT_EQ(background(label), 0xFFC0C0C0u);

    registry.loadDefaultStyleSheet("Skin.txt");
    EXPECT_EQ(background(label), 0xFF010203u);
    // The loaded sheet has no Bar rule, so the root gets the passed default of 0.
    EXPECT_EQ(background(root), 0u);  // the loaded sheet replaced the fallback
    // The same name again loads nothing.
    resources.sheets["Skin.txt"] = "Label { background-color: #999999; }";
    registry.loadDefaultStyleSheet("Skin.txt");
    EXPECT_EQ(background(label), 0xFF010203u);
    // resources.opened lists each name the registry opened; one entry proves the second load never
    // reached the resources.
    EXPECT_EQ(std::count(resources.opened.begin(), resources.opened.end(), "Skin.txt"), 1);
}

// The lookup first asks the sheets the widget's ancestors own, matched against the widget, and
// then asks the pane sheet of the root.
TEST(StyleRegistryTest, SheetChainAsksOwnSheetsBeforeThePane) {
    FakeStyleResources resources;
    StyleSheet pane(&resources), own(&resources);
    ASSERT_TRUE(pane.loadFromText("Label { x: 1; y: 1; }"));
    ASSERT_TRUE(own.loadFromText("Label { x: 2; }"));
    FakeWidget root("Bar");
    FakeWidget& label = root.add("Label");
    EXPECT_EQ(getStyleInt(label, "x", 0), 0);  // a root in no pane asks nothing
    root.setPaneSheet(&pane);
    EXPECT_EQ(getStyleInt(label, "x", 0), 1);
    root.setOwnSheet(&own);  // a sheet of an ancestor, matched against the label itself
    EXPECT_EQ(getStyleInt(label, "x", 0), 2);
    // The own sheet has no "y", so the lookup falls through to the pane sheet.
    EXPECT_EQ(getStyleInt(label, "y", 0), 1);
    StyleSheet::tRuleList all;
    // Collection walks the whole chain: one "x" rule from the own sheet and one from the pane
    // sheet.
    collectStyleValues(label, label, "x", all);
    EXPECT_EQ(all.size(), 2u);
}

}  // namespace
}  // namespace QV::Tessel
