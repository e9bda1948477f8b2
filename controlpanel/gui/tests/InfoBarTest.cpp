// The info bar: what each message kind shows, the text by code, and the timed restore.
#include "QV/DRV/GUI/InfoBar.h"

#include "QV/GP/Region.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"

#include <gtest/gtest.h>

using QV::DRV::GUI::InfoBar;
using QV::DRV::GUI::InfoMessageTable;
namespace Tessel = QV::Tessel;

namespace {

// Each test gets a fresh bar. The pool member is declared before the bar, so the rect pool is set
// up before the bar is built and shut down only after the bar is destroyed, since members are
// destroyed in reverse order.
class InfoBarTest : public ::testing::Test {
protected:
    // Searches only the bar's direct children. When no child has the id, it records a non-fatal
    // failure and returns the bar itself, so the test goes on with a failure instead of
    // dereferencing null.
    Tessel::Widget& child(const char16_t* id) {
        for (Tessel::Widget* w : bar->getChildren())
            if (w->getId() == id) return *w;
        ADD_FAILURE() << "no child";
        return *bar;
    }
    const QV::GP::String& text() { return static_cast<Tessel::Label&>(child(u"labelInfoMessage")).getText(); }
    // Dereferences the attribute, so it relies on an earlier setMessage having set the background.
    const QV::GP::String& background() { return *bar->getAttribute("background"); }

    struct RectPool {
        RectPool() { QV::GP::Region::initRectPool(); }
        ~RectPool() { QV::GP::Region::shutdownRectPool(); }
    } pool;
    std::unique_ptr<InfoBar> bar = std::make_unique<InfoBar>();
};

// The stretch index 2 is the third child, the message label. Before any message the lock button is
// hidden and the icon is shown.
TEST_F(InfoBarTest, BuildsItsFiveChildrenInOrder) {
    std::vector<QV::GP::String> ids;
    for (Tessel::Widget* w : bar->getChildren()) ids.push_back(w->getId());
    EXPECT_EQ(ids, (std::vector<QV::GP::String>{u"btnLock", u"labelInfoIcon", u"labelInfoMessage", u"btnSaveSettings",
                                                 u"btnDiscardSettings"}));
    EXPECT_EQ(bar->getClass(), u"InfoBar");
    EXPECT_EQ(bar->getStretchIndex(), 2);
    EXPECT_EQ(static_cast<Tessel::Button&>(child(u"btnSaveSettings")).getText(), u"SAVE");
    EXPECT_EQ(static_cast<Tessel::Button&>(child(u"btnDiscardSettings")).getText(), u"CANCEL");
    EXPECT_FALSE(child(u"btnLock").isVisible());
    EXPECT_TRUE(child(u"labelInfoIcon").isVisible());
}

// Each case gives a kind, the word expected as both background and icon, and which children are
// visible. The kinds 5 and -1 are outside the named ones: 5 shows the lock button on an ok
// background, and -1 looks exactly like Ok. Code 14 is sent every time, so the text must be table
// entry 14 after each kind.
TEST_F(InfoBarTest, EachKindHasItsLook) {
    struct Case {
        std::int32_t kind;
        const char16_t* word;
        bool icon, lock, saveAndCancel;
    } cases[] = {
        {InfoBar::Ok, u"ok", true, false, false},         {InfoBar::Error, u"error", true, false, false},
        {InfoBar::Info, u"info", false, false, false},    {InfoBar::Lock, u"info", false, true, false},
        {InfoBar::Confirm, u"error", false, true, true},  {5, u"ok", false, true, false},
        {-1, u"ok", true, false, false},
    };
    for (const Case& c : cases) {
        bar->setMessage(c.kind, 14, 0);
        EXPECT_EQ(background(), c.word) << c.kind;
        EXPECT_EQ(*child(u"labelInfoIcon").getAttribute("icon"), c.word) << c.kind;
        EXPECT_EQ(child(u"labelInfoIcon").isVisible(), c.icon) << c.kind;
        EXPECT_EQ(child(u"btnLock").isVisible(), c.lock) << c.kind;
        EXPECT_EQ(child(u"btnSaveSettings").isVisible(), c.saveAndCancel) << c.kind;
        EXPECT_EQ(child(u"btnDiscardSettings").isVisible(), c.saveAndCancel) << c.kind;
        EXPECT_EQ(text(), InfoMessageTable.at(14)) << c.kind;
    }
    // Confirm selects the lock button, Lock deselects it, the others leave it.
    bar->setMessage(InfoBar::Confirm, 6, 0);
    // Ok comes after Confirm, so the lock button stays selected from Confirm.
    bar->setMessage(InfoBar::Ok, 0, 0);
    EXPECT_TRUE(child(u"btnLock").isSelected());
    bar->setMessage(InfoBar::Lock, 5, 0);
    EXPECT_FALSE(child(u"btnLock").isSelected());
}

// Code 16 is past the table's last code, 15. The text of code 9 stays, while the background and
// the stored code follow the new message.
TEST_F(InfoBarTest, ACodeWithoutATextKeepsTheTextShown) {
    bar->setMessage(InfoBar::Info, 9, 0);
    bar->setMessage(InfoBar::Error, 16, 0);
    EXPECT_EQ(text(), InfoMessageTable.at(9));
    EXPECT_EQ(background(), u"error");
    EXPECT_EQ(bar->getCode(), 16);
}

// A timed message with duration 3 starts one timer. Its first three expiries keep code 9, and the
// fourth brings back the untimed Ok message with code 0 and its text.
TEST_F(InfoBarTest, ATimedMessageFallsBackToTheOneBeforeIt) {
    bar->setMessage(InfoBar::Ok, 0, 0);
    bar->setMessage(InfoBar::Info, 9, 3);
    EXPECT_EQ(bar->getPendingTimer(), 1);
    for (int expiry = 1; expiry <= 3; ++expiry) {
        bar->onTimer();
        EXPECT_EQ(bar->getCode(), 9) << expiry;
    }
    bar->onTimer();
    EXPECT_EQ(bar->getKind(), InfoBar::Ok);
    EXPECT_EQ(text(), InfoMessageTable.at(0));

    // A second timed message restarts the count; the first one's predecessor comes back.
    bar->setMessage(InfoBar::Error, 7, 2);
    // Error 7 (duration 2) has seen one expiry when Info 9 (duration 2) arrives. The count
    // restarts, so two more expiries still show 9 and the third restores code 0, the message
    // before Error 7, not Error 7 itself.
    bar->onTimer();
    bar->setMessage(InfoBar::Info, 9, 2);
    bar->onTimer();
    bar->onTimer();
    EXPECT_EQ(bar->getCode(), 9);
    bar->onTimer();
    EXPECT_EQ(bar->getCode(), 0);
    EXPECT_EQ(background(), u"ok");
}

TEST_F(InfoBarTest, TheButtonsCallTheirCallbacksWhenSet) {
    // Only the save callback is set. The lock click with no callback does nothing, and the discard
    // click adds nothing, so calls ends at 1.
    bar->onLockClicked();  // none set: nothing
    int calls = 0;
    bar->saveCallback = [&] { ++calls; };
    bar->onSaveClicked();
    bar->onDiscardClicked();
    EXPECT_EQ(calls, 1);
}

}  // namespace
