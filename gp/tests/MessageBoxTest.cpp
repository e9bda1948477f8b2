#include "QV/GP/CrashReport.h"
#include "QV/GP/Init.h"
#include "QV/GP/MessageBox.h"

#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

using namespace QV::GP;
using B = eMessageBoxButtons;
using R = eMessageBoxResult;
using I = eMessageBoxIcon;

TEST(MessageBoxTest, ButtonSetsDefaultsAndIcons) {
    struct Case {
        B buttons;
        R preferred;
        I icon;
        UINT style;
        int answer;
        R result;
    } cases[] = {
        {B::RetryCancel, R::Cancel, I::None, MB_RETRYCANCEL | MB_DEFBUTTON2, platform::testing::kDefaultButton, R::Cancel},
        {B::RetryCancel, R::Ignore, I::Error, MB_RETRYCANCEL | MB_DEFBUTTON1 | MB_ICONHAND, platform::testing::kDefaultButton, R::Retry},
        {B::YesNoCancel, R::No, I::Question, MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION, platform::testing::kDefaultButton, R::No},
        {B::YesNoCancel, R::Cancel, I::Warning, MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONEXCLAMATION, platform::testing::kEscape, R::Cancel},
        {B::YesNo, R::No, I::Information, MB_YESNO | MB_DEFBUTTON2 | MB_ICONASTERISK, IDYES, R::Yes},
        {B::OkCancel, R::Ok, I::None, MB_OKCANCEL | MB_DEFBUTTON1, IDCANCEL, R::Cancel},
        {B::AbortRetryIgnore, R::Ignore, I::None, MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, platform::testing::kDefaultButton, R::Ignore},
        {B::AbortRetryIgnore, R::Yes, I::None, MB_ABORTRETRYIGNORE | MB_DEFBUTTON1, IDABORT, R::Abort},
        {B(9), R::Cancel, I(9), MB_OK, platform::testing::kDefaultButton, R::Ok},
    };
    for (const Case& c : cases) {
        platform::testing::resetMessageBoxes();
        platform::testing::scriptMessageBox(c.answer);
        EXPECT_EQ(showMessageBox(u"Question?", c.buttons, c.preferred, c.icon, u"Caption"), c.result);
        auto boxes = platform::testing::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].style, c.style | MB_SETFOREGROUND | MB_TASKMODAL);
        EXPECT_EQ(boxes[0].caption, u"Caption");
    }
    platform::testing::resetMessageBoxes();
}

TEST(MessageBoxTest, TheDefaultCaptionIsTheApplicationName) {
    ASSERT_TRUE(Init_GP(0x51564350, u"Zentrel Panel", 0x2030000, 0x70002));
    platform::testing::resetMessageBoxes();
    showMessageBox(u"Troubleshoot.pdf could not be found.", B::Ok, R::Ok, I::None);
    ASSERT_EQ(platform::testing::messageBoxes().size(), 1u);
    EXPECT_EQ(platform::testing::messageBoxes()[0].caption, u"Zentrel Panel");
    platform::testing::resetMessageBoxes();
    Deinit_GP();
}

namespace {
class CrashReportTest : public ::testing::Test {
protected:
    CrashReportTest() {
        platform::testing::clearMiniDumpCalls();
        platform::testing::resetMessageBoxes();
        auto& c = crashReportConfig();
        c.dumpKinds = 3;
        c.fullDumpPath = u"Z:" + (root.path() / "full.dmp").u16string();
        c.smallDumpPath = u"Z:" + (root.path() / "small.dmp").u16string();
        c.reportText = u"It crashed.";
        c.reportCaption = u"Crash";
    }
    ~CrashReportTest() override {
        crashReportConfig().armed = 0;
        platform::testing::setMiniDumpFails(false);
        platform::testing::resetMessageBoxes();
    }
    EXCEPTION_POINTERS fault(DWORD code) {
        record.ExceptionCode = code;
        return EXCEPTION_POINTERS{&record, nullptr};
    }
    platform::FreshRoot root;
    EXCEPTION_RECORD record{};
};
}  // namespace

TEST_F(CrashReportTest, FiresOnceWhenArmed) {
    EXCEPTION_POINTERS pointers = fault(STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(unhandledExceptionFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_TRUE(platform::testing::miniDumpCalls().empty());  // not armed

    crashReportConfig().armed = 1;
    EXCEPTION_POINTERS invalidHandle = fault(STATUS_INVALID_HANDLE);
    EXPECT_EQ(unhandledExceptionFilter(&invalidHandle), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_TRUE(platform::testing::miniDumpCalls().empty());

    pointers = fault(STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(unhandledExceptionFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(unhandledExceptionFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);  // fired already
    auto calls = platform::testing::miniDumpCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].dumpType, 0x127u);
    EXPECT_EQ(calls[1].dumpType, 0x50u);
    EXPECT_TRUE(calls[0].withException);
    EXPECT_EQ(calls[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(calls[0].callbackAnswers, (std::vector<BOOL>{TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}));
    auto boxes = platform::testing::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"It crashed.");
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_ICONHAND | MB_SYSTEMMODAL));
    EXPECT_TRUE(std::filesystem::exists(root.path() / "small.dmp"));
}

TEST_F(CrashReportTest, AFailedFullDumpSkipsTheSmallOneButStillTellsTheUser) {
    platform::testing::setMiniDumpFails(true);
    EXPECT_FALSE(writeCrashReport(nullptr));
    EXPECT_EQ(platform::testing::miniDumpCalls().size(), 1u);
    EXPECT_EQ(platform::testing::messageBoxes().size(), 1u);
    EXPECT_FALSE(writeMiniDump(crashReportConfig().smallDumpPath, 3, nullptr));  // no such kind
    EXPECT_FALSE(writeMiniDump(u"Z:\\no\\such\\folder\\x.dmp", SmallDump, nullptr));
}
