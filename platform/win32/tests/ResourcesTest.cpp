#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {
std::string bytesOf(HRSRC r) {
    HGLOBAL g = LoadResource(nullptr, r);
    auto* p = static_cast<const char*>(LockResource(g));
    return std::string(p, SizeofResource(nullptr, r));
}
}  // namespace

TEST(ResourcesTest, FoundByNameOrIdWithoutRegardToCase) {
    HMODULE program = GetModuleHandleW(nullptr);
    struct Case {
        HRSRC found;
        const char* bytes;
    } cases[] = {
        {FindResourceA(program, "LIB_deu", "loca"), "LOCA-BYTES"},
        {FindResourceW(nullptr, u"lib_DEU", u"LOCA"), "LOCA-BYTES"},
        {FindResourceA(program, MAKEINTRESOURCEA(123), "Picture"), "\x01\x02\x03"},
        {FindResourceW(program, u"#123", u"PICTURE"), "\x01\x02\x03"},
        {FindResourceW(program, u"EMPTY", RT_RCDATA), ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.found, nullptr);
        EXPECT_EQ(bytesOf(c.found), c.bytes);
    }
}

TEST(ResourcesTest, MissingResourcesAreNull) {
    HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_EQ(FindResourceA(program, "lib_FRA", "LOCA"), nullptr);
    EXPECT_EQ(FindResourceA(program, "lib_DEU", "PICTURE"), nullptr);
    EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(124), u"PICTURE"), nullptr);
    EXPECT_EQ(FindResourceW(program, u"123", u"PICTURE"), nullptr);  // a name, not the id
    EXPECT_EQ(FindResourceA(GetModuleHandleW(u"kernel32.dll"), "lib_DEU", "LOCA"), nullptr);
}

TEST(ResourcesDeathTest, ResourceBytesAreReadOnly) {
    HRSRC r = FindResourceA(nullptr, "lib_DEU", "LOCA");
    ASSERT_NE(r, nullptr);
    auto* bytes = static_cast<volatile char*>(LockResource(LoadResource(nullptr, r)));
    EXPECT_DEATH(bytes[0] = 'x', "");
}
