#include <ole2.h>
#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::testing;

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { resetMessageBoxes(); }
    void TearDown() override { resetMessageBoxes(); }
};

TEST_F(MessageBoxTest, AnswersFromTheScriptOrTheDefaultButton) {
    struct Case {
        UINT style;
        std::vector<int> script;
        int answer;
    };
    const std::vector<Case> cases = {
        {MB_OK, {}, IDOK},
        {MB_YESNO | MB_ICONQUESTION, {}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, {}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, {kDefaultButton}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {}, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, {}, IDRETRY},  // past the last button: the first
        {MB_OKCANCEL, {IDCANCEL}, IDCANCEL},
        {MB_OKCANCEL, {kEscape}, IDCANCEL},
        {MB_OK, {kEscape}, IDOK},
        {MB_YESNO, {kEscape, IDNO}, IDNO},                           // Escape does nothing here
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {kEscape}, IDIGNORE},  // then the default
    };
    for (const Case& c : cases) {
        resetMessageBoxes();
        for (int a : c.script) scriptMessageBox(a);
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.style), c.answer) << std::hex << c.style;
    }
}

TEST_F(MessageBoxTest, RecordsEveryBox) {
    MessageBoxW(nullptr, u"Error a.c:12", u"Quorvane", MB_SETFOREGROUND | MB_TASKMODAL);
    MessageBoxW(nullptr, u"second", nullptr, MB_OKCANCEL | MB_ICONHAND);
    const auto boxes = messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Error a.c:12");
    EXPECT_EQ(boxes[0].caption, u"Quorvane");
    EXPECT_EQ(boxes[0].style, UINT(MB_SETFOREGROUND | MB_TASKMODAL));
    EXPECT_EQ(boxes[0].answer, IDOK);
    EXPECT_EQ(boxes[1].caption, u"Error");
}

TEST_F(MessageBoxTest, UnknownButtonSetFails) {
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", 9), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(OleInitializeTest, CountsPerThread) {
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}
