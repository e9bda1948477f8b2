// Widgets styled by the style engine itself: type, class and id selectors give the box model.
#include "TesselFixture.h"

#include "QV/Tessel/StyleSheet.h"
#include "QV/UIA/AppModule.h"

#include <windows.h>

namespace tessel_test {
namespace {

// Fixture that starts the library itself instead of deriving from TesselTest, so panes are styled
// by the real default style sheet of the library context; the library is stopped again after each
// test.
class StyleEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Init_Tessel(0x10000, 0x70002)); }
    void TearDown() override { Deinit_Tessel(); }
    // The sheet that panes use when none of their own is loaded; rules loaded into it reach every
    // TestWidget in the tests below.
    StyleSheet& sheet() { return *getLibraryContext()->getStyleService()->getDefaultStyleSheet(); }
};

TEST_F(StyleEngineTest, SelectorsMatchTheWidgetsNamesAndApplyStyleReadsTheirValues) {
    // The type rule gives every side 4 and then takes the 4 back from one side, which the check
    // below shows as the first field of tMargins being 0.
    ASSERT_TRUE(sheet().loadFromText("TestWidget { margin: 4; margin-left: no; }\n"
                                     "TestWidget.wide { width: 100; }\n"
                                     "TestWidget#tall { height: 60; }\n"
                                     "TestWidget.huge { width: 999999999; }\n"));
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({300, 300});
    pane.setRootWidget(root, u"root", true);
    auto* wide = new TestWidget;
    wide->setStyle("wide");
    // Added under the id "tall", so both the class rule and the id rule match it: width 100 and
    // height 60.
    root->addChild(wide, u"tall", true);
    auto* huge = new TestWidget;
    huge->setStyle("huge");
    root->addChild(huge, u"other", true);
    GP::Region dirty;
    pane.update(dirty);
    EXPECT_EQ(root->getMargins(), (tMargins{0, 4, 4, 4}));
    EXPECT_EQ(wide->getSize().width, 100);
    EXPECT_EQ(wide->getSize().height, 60);
    // 18 is the width that a widget with no width rule also gets, as the check after the class
    // change shows.
    EXPECT_EQ(huge->getSize().width, 18) << "a width beyond the limit is ignored";
    EXPECT_FALSE(wide->hasFlag(Widget::StyleDirty));

    wide->setStyle("plain");  // a new class loses the cached lookups
    pane.update(dirty);
    EXPECT_EQ(wide->getSize().width, 18);
}

// App module whose initialize always succeeds and whose terminate does nothing; the second test
// builds one before startModule.
class Module : public UIA::AppModule {
public:
    bool initialize() override { return true; }
    void terminate(bool) override {}
};

TEST_F(StyleEngineTest, APaneLoadsItsSheetThroughTheSkinResources) {
    Module module;
    UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
    TestPane pane;
    auto* root = new TestWidget;
    pane.setSize({300, 300});
    pane.setRootWidget(root, u"root", true);
    auto* leaf = new TestWidget;
    root->addChild(leaf, u"leaf", true);
    GP::Region dirty;
    pane.update(dirty);
    // No sheet is loaded yet, so no rule gives the leaf a width.
    EXPECT_EQ(leaf->getSize().width, 0);
    pane.loadStyleSheet("widgets.txt");  // the resource WIDGETS.TXT
    pane.update(dirty);
    EXPECT_EQ(leaf->getSize().width, 77);
}

}  // namespace
}  // namespace tessel_test
