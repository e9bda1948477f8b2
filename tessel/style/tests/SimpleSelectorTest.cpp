// Selector matching against a small widget tree: types, classes, ids, attributes, relations with
// their retries, states, and specificity.
#include "FakeWidget.h"
#include "StyleParserFixture.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using Testing::FakeWidget;

// The first selector of a one-rule sheet.
SimpleSelector selectorOf(const std::string& text) {
    // The body is a throwaway declaration so the text parses as one rule; if none comes out, the
    // failed expectation names the text and a default selector is returned so the caller still
    // runs.
    const auto parsed = Testing::parseText(text + " { x: 1; }");
    EXPECT_EQ(parsed.rules.size(), 1u) << text;
    return parsed.rules.empty() ? SimpleSelector() : parsed.rules[0].selectors[0];
}

// A popup chain whose links are all direct children, plus an about panel whose Bar is made
// horizontal so the built-in isHorizontal attribute can be matched.
struct Tree {
    Tree() : root("ControlPanel", "RootPanel", "RootPanel") {
        popup = &root.add("PopupMenu", "ControlPanelDropdown", "popup");
        vector = &popup->add("Vector<Button>", "ControlPanelDropdown", "menuitemlist");
        widgets = &vector->add("Bar", "ControlPanelDropdown", "widgets");
        row = &widgets->add("Button", "ControlPanelDropdown", "generic_Button_1");
        row->set("isSeparator", "false").set("isSubMenu", "false");
        about = &root.add("Button", "", "AboutPanel");
        about->set("isSmall", "false");
        aboutBar = &about->add("Bar", "", "AboutBar");
        aboutBar->horizontal(true);
        label = &aboutBar->add("Label", "VersionLabel", "AboutVersionFirmware");
    }
    FakeWidget root;
    FakeWidget *popup, *vector, *widgets, *row, *about, *aboutBar, *label;
};

TEST(SimpleSelectorTest, MatchesTheDesignedTree) {
    Tree t;
    struct tCase {
        const char* selector;
        const FakeWidget* widget;
        bool matches;
    } cases[] = {
        {"Button#AboutPanel[isSmall=false] Bar#AboutBar", t.aboutBar, true},
        {"Button#AboutPanel[isSmall=true] Bar#AboutBar", t.aboutBar, false},
        {"PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button", t.row, true},
        {"PopupMenu Vector::Bar::Button", t.row, true},
        {"Vector<Label>::Bar", t.widgets, false},
        {"Vector<Butto>::Bar", t.widgets, false},
        {"Button[isSeparator=false][isSubMenu=false]", t.row, true},
        {"Button[isSeparator=true]", t.row, false},
        {"Button[missing=x]", t.row, false},
        {"Button[isSeparator^=fa][isSeparator$=se][isSeparator*=als]", t.row, true},
        {"Button[isSeparator^=al]", t.row, false},
        {"Button[isSeparator!=false]", t.row, true},
        {"Bar[isHorizontal=true]", t.aboutBar, true},
        {"Bar[isHorizontal=yes]", t.aboutBar, true},
        {"Bar[isHorizontal=TRUE]", t.aboutBar, false},
        {"Label[isHorizontal=false]", t.label, false},
        {"Label[getClass=Label][getStyle=VersionLabel][getId=AboutVersionFirmware]", t.label, true},
        {"Label[getId^=About]", t.label, true},
        {"*", t.label, true},
        {"ControlPanel Label", t.label, true},
        {"ControlPanel::Label", t.label, false},
        {"Bar::Label", t.label, true},
        {"Button::Label", t.label, false},
        {"Label Label", t.label, false},
        {"Label.VersionLabel#AboutVersionFirmware", t.label, true},
        {"Label.Other", t.label, false},
    };
    // A bare Vector matches Vector<Button> but another or truncated argument does not;
    // isHorizontal matches true and yes but not TRUE; ControlPanel::Label fails because the
    // label's parent is the Bar.
    for (const tCase& c : cases) EXPECT_EQ(selectorOf(c.selector).matches(*c.widget, true), c.matches) << c.selector;
}

TEST(SimpleSelectorTest, AWidgetAttributeHidesTheBuiltinOne) {
    FakeWidget w("Label", "", "real");
    EXPECT_TRUE(selectorOf("Label[getId=real]").matches(w, true));
    // The widget's own attribute named getId is found before the built-in one, so the real id no
    // longer matches.
    w.set("getId", "own");
    EXPECT_FALSE(selectorOf("Label[getId=real]").matches(w, true));
    EXPECT_TRUE(selectorOf("Label[getId=own]").matches(w, true));
}

TEST(SimpleSelectorTest, LayoutMatchingIgnoresAttributesAndStates) {
    Tree t;
    const SimpleSelector s = selectorOf("Button#AboutPanel[isSmall=true] Bar:over");
    // matchesLayout skips the ancestor's isSmall=true test and the :over state; matches with
    // states off still checks the attribute and fails.
    EXPECT_TRUE(s.matchesLayout(*t.aboutBar));
    EXPECT_FALSE(s.matches(*t.aboutBar, false));
}

TEST(SimpleSelectorTest, ChildRelationsRetryHigherAncestors) {
    // A::B C: a C under a B whose parent is an A; the nearest B has another parent.
    FakeWidget a("A");
    FakeWidget& b1 = a.add("B");
    FakeWidget& x = b1.add("X");
    FakeWidget& b2 = x.add("B");
    FakeWidget& c = b2.add("C");
    const SimpleSelector s = selectorOf("A::B C");
    // The chain holds the ancestor compounds A and B, not the subject C, and only the A-to-B link
    // is a child link.
    ASSERT_EQ(s.chain().size(), 2u);
    EXPECT_FALSE(s.chain()[0].isChild);
    EXPECT_TRUE(s.chain()[1].isChild);
    // The nearest B above C is b2, whose parent is X; matching retries with the higher b1, whose
    // parent is A, and succeeds.
    EXPECT_TRUE(s.matches(c, true));

    FakeWidget lone("Z");
    FakeWidget& b3 = lone.add("B");
    FakeWidget& c3 = b3.add("C");
    // No A stands above any B here, so no retry can succeed.
    EXPECT_FALSE(s.matches(c3, true));
    // With "::" just before the subject, only the parent is tried.
    FakeWidget& deep = b3.add("Y").add("C");
    // deep's parent is Y, so B C finds b3 two levels up while B::C fails at Y.
    EXPECT_TRUE(selectorOf("B C").matches(deep, true));
    EXPECT_FALSE(selectorOf("B::C").matches(deep, true));
}

TEST(SimpleSelectorTest, States) {
    FakeWidget parent("Bar");
    FakeWidget& button = parent.add("Button");
    const SimpleSelector over = selectorOf("Button:over");
    const SimpleSelector disabled = selectorOf("Button:!enabled");
    const SimpleSelector selectedOver = selectorOf("Button:selected:over");
    EXPECT_FALSE(over.matches(button, true));
    // Passing false leaves the :over test out, so the unset state does not stop the match.
    EXPECT_TRUE(over.matches(button, false));
    EXPECT_FALSE(disabled.matches(button, true));
    button.setStates(FakeWidget::Over);
    EXPECT_TRUE(over.matches(button, true));
    EXPECT_FALSE(selectedOver.matches(button, true));
    button.setStates(FakeWidget::Over | FakeWidget::Selected);
    EXPECT_TRUE(selectedOver.matches(button, true));
    // "enabled" needs the widget's and every ancestor's enabled bits.
    parent.setStates(FakeWidget::Disabled);
    EXPECT_TRUE(disabled.matches(button, true));
    EXPECT_FALSE(selectorOf("Button:enabled").matches(button, true));
}

TEST(SimpleSelectorTest, Specificity) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"Button#AboutPanel[isSmall=false] Bar#AboutBar", 2 * 0x1000000 + 16 + 2},
        {"Button.ButtonPanelButton[isTopButton=true]:selected:over", 0x10000 + 16 + 1 + 2 * 256},
        {"Label", 1},
        {"*", 0},
        {"*:down", 256},
        {"Button:down Label", 2},
        {"Bar[state^=a][state$=b]", 16 + 1},
        {"Bar[a=x][b=y]", 32 + 1},
        {"PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button:over",
         0x10000 + 1 + 1 + 0x1000000 + 1 + 1 + 256},
    };
    // Weights from these cases: each id 0x1000000, each class 0x10000, each type 1, 16 per
    // distinct attribute name anywhere, and 256 per state on the subject only; "*" and ancestor
    // states add nothing, as "Button:down Label" = 2 shows.
    for (const auto& [text, weight] : cases) EXPECT_EQ(selectorOf(text).specificity(), weight) << text;
}

}  // namespace
}  // namespace QV::Tessel
