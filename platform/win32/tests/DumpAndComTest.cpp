#include <windows.h>

#include <combaseapi.h>
#include <objbase.h>
#include <dbghelp.h>
#include <shlobj.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

TEST(MiniDumpTest, AsksTheCallbackWritesAPlaceholderAndRecordsTheCall) {
    platform::FreshRoot root;
    std::u16string path = u"Z:" + (root.path() / "small.dmp").u16string();
    for (auto& c : path)
        if (c == u'/') c = u'\\';
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = STATUS_ACCESS_VIOLATION;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    MINIDUMP_EXCEPTION_INFORMATION info{42, &pointers, FALSE};
    MINIDUMP_CALLBACK_INFORMATION callback{[](PVOID, PMINIDUMP_CALLBACK_INPUT in, PMINIDUMP_CALLBACK_OUTPUT) -> BOOL {
                                               return in->CallbackType <= IncludeModuleCallback;
                                           },
                                           nullptr};
    platform::testing::clearMiniDumpCalls();
    EXPECT_TRUE(MiniDumpWriteDump(nullptr, 7, file, MINIDUMP_TYPE(0x50), &info, nullptr, &callback));
    platform::testing::setMiniDumpFails(true);
    EXPECT_FALSE(MiniDumpWriteDump(nullptr, 7, file, MINIDUMP_TYPE(0x127), nullptr, nullptr, nullptr));
    platform::testing::setMiniDumpFails(false);
    CloseHandle(file);

    auto calls = platform::testing::miniDumpCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].dumpType, 0x50u);
    EXPECT_TRUE(calls[0].withException);
    EXPECT_EQ(calls[0].threadId, 42u);
    EXPECT_EQ(calls[0].callbackAnswers, (std::vector<BOOL>{TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}));
    EXPECT_EQ(calls[1].dumpType, 0x127u);
    EXPECT_FALSE(calls[1].withException);
    std::ifstream in(root.path() / "small.dmp");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("MINIDUMP"), std::string::npos);
    EXPECT_FALSE(MiniDumpWriteDump(nullptr, 7, file, MiniDumpNormal, nullptr, nullptr, nullptr));  // closed
}

TEST(ComTest, TheShortcutObjectIsNotRegistered) {
    void* link = &link;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &link),
              CO_E_NOTINITIALIZED);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    link = &link;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &link),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(link, nullptr);
    CoUninitialize();
}
