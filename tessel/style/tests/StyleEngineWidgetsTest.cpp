// The style engine behind real widgets: the library start installs it, the update pass restyles
// through it, and widget states, attributes and style classes reach the selectors.
#include "TesselFixture.h"

#include "QV/Tessel/ComputedStyle.h"
#include "EngineStyleService.h"
#include "QV/Tessel/StyleRegistry.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using tessel_test::TestPane;
using tessel_test::TestWidget;

// Each test starts the library in SetUp and shuts it down in TearDown, so the style service and
// its registry exist only between the two, and the helpers below work only inside a test body.
class StyleEngineWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Init_Tessel(0x10000, 0x70002)); }
    void TearDown() override { Deinit_Tessel(); }

    // Gives null when the installed style service is not an EngineStyleService, so a test can
    // assert that the engine was installed instead of failing on a bad cast.
    static StyleRegistry* getStyleRegistry() {
        auto* service = dynamic_cast<EngineStyleService*>(getLibraryContext()->getStyleService());
        return service ? &service->getRegistry() : nullptr;
    }
    // Uses the registry without a null check, so call it only after the registry has been checked
    // for null.
    static ComputedStyle* getComputedStyle(const Widget& widget) { return &getStyleRegistry()->getComputedStyle(widget); }
};

TEST_F(StyleEngineWidgetsTest, WidgetsTakeTheirStyleFromTheDefaultSheet) {
    StyleRegistry* registry = getStyleRegistry();
    ASSERT_NE(registry, nullptr);
    {
        TestPane pane;
        auto* root = new TestWidget();
        pane.setRootWidget(root, u"RootPanel", true);
        auto* child = new TestWidget();
        root->addChild(child, u"btn", true);
        GP::Region dirty;
        pane.update(dirty);
        // The fallback rules until a sheet is loaded.
        EXPECT_EQ(getComputedStyle(*child)->getColor(0, false, 0), 0xFFC0C0C0u);

        // The loaded sheet reaches the widgets only at the next update pass, which is why the
        // style class and attribute are set first and the pane is updated again afterwards.
        ASSERT_TRUE(registry->getDefaultStyleSheet().loadFromText(
            "TestWidget { margin: 3; background-color: #000001; }\n"
            "TestWidget#RootPanel TestWidget.big { margin-left: 7; }\n"
            "TestWidget[kind=a] { background-color: #000002; }\n"
            "TestWidget:!enabled { background-color: #000003; }\n"
            "TestWidget:selected { background-color: #000004; }\n"));
        child->setStyle("big");
        child->setAttribute("kind", u"a");
        pane.update(dirty);
        ComputedStyle* style = getComputedStyle(*child);
        // The attribute rule comes after the plain TestWidget rule, so its #000002 wins over
        // #000001 and reads back as 0xFF000002.
        EXPECT_EQ(style->getColor(0, false, 0), 0xFF000002u);
        EXPECT_EQ(child->getStyleInt("margin-left", 0), 7);
        // The descendant rule sets only margin-left to 7, and the other sides keep the 3 from the
        // plain rule.
        EXPECT_EQ(child->getMargins().left, 7);
        EXPECT_EQ(child->getMargins().top, 3);
        child->setSelected(true);
        EXPECT_EQ(style->getColor(0, false, 0), 0xFF000004u);  // states need no restyle
        child->setSelected(false);
        // Unlike selection, disabling the root is expected to reach the child as not enabled only
        // after an update pass.
        root->setEnabled(false);
        pane.update(dirty);
        EXPECT_EQ(style->getColor(0, false, 0), 0xFF000003u);
    }
}

}  // namespace
}  // namespace QV::Tessel
