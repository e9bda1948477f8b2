#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    ~RegistryTest() override { platform::testing::setElevated(false); }

    // Writes a value as a key opened with all access would.
    static void put(HKEY root, const char16_t* path, REGSAM view, const char16_t* name, DWORD type, const void* data,
                    DWORD size) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static std::u16string readText(HKEY key, const char16_t* name) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return u"<none>";
        std::u16string text(size / 2, u'\0');
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size), ERROR_SUCCESS);
        return text;
    }

    platform::FreshRoot root;
};

}  // namespace

TEST_F(RegistryTest, CreateOpensOrMakesEveryKeyOfThePath) {
    HKEY key;
    DWORD disposition = 0;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvane\\Panel", 0, KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvane\\Panel", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\QUORVANE\\panel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    HKEY sub;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvane", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ValuesComeBackAsStoredInTwoCalls) {
    const char16_t unterminated[] = {u'a', u'b', u'c'};
    put(HKEY_CURRENT_USER, u"Software\\Q", 0, u"Folder", REG_SZ, unterminated, sizeof unterminated);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Q", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"folder", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 6u);  // no terminator added
    char16_t small[2];
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"Folder", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &smallSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 6u);
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    DWORD bufferSize = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, u"Folder", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bufferSize),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer, 4), u"abcx");
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AnsiNamesLandInTheWideNamespace) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(key, "StartMinimized", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "Caption", 0, REG_SZ, reinterpret_cast<const BYTE*>("Hi"), 3), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"startminimized", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(readText(key, u"Caption"), std::u16string(u"Hi\0", 3));
    EXPECT_EQ(RegSetValueExA(key, "Price\x80", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"PRICE\u20ac", nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // code page 1252
    RegCloseKey(key);
}

TEST_F(RegistryTest, RightsAreThoseOfTheHandle) {
    put(HKEY_CURRENT_USER, u"Software\\Q", 0, u"v", REG_SZ, u"x", 4);
    HKEY readOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Q", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(readOnly, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"v"), ERROR_ACCESS_DENIED);
    HKEY writable;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Q", 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &writable),
              ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(writable, u"V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(writable, u"V"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegFlushKey(writable), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(writable), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(writable), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(writable), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(writable, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    RegCloseKey(readOnly);
}

TEST_F(RegistryTest, MachineKeysAreWritableOnlyWithAnElevatedToken) {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY, &token));
    TOKEN_ELEVATION elevation{7};
    DWORD length = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(elevation.TokenIsElevated, 0u);

    HKEY key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    platform::testing::setElevated(true);
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length));
    EXPECT_EQ(elevation.TokenIsElevated, 1u);
    put(HKEY_LOCAL_MACHINE, u"Software\\Q", KEY_WOW64_64KEY, u"v", REG_SZ, u"x", 4);
    platform::testing::setElevated(false);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Q", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Q", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(readText(key, u"v"), std::u16string(u"x\0", 2));
    RegCloseKey(key);
}

TEST_F(RegistryTest, TheMachines32BitViewLivesBelowWow6432Node) {
    platform::testing::setElevated(true);
    put(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Q", KEY_WOW64_32KEY, u"only32", REG_SZ, u"y", 4);
    put(HKEY_CURRENT_USER, u"Software\\Q", KEY_WOW64_32KEY, u"user", REG_SZ, u"u", 4);
    struct Case {
        HKEY root;
        const char16_t* path;
        REGSAM view;
        const char16_t* value;
        const char16_t* expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Q", KEY_WOW64_32KEY, u"only32", u"y"},
        {HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Q", KEY_WOW64_64KEY, u"only32", u"y"},
        {HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Q", KEY_WOW64_32KEY, u"only32", u"y"},
        {HKEY_CURRENT_USER, u"Software\\Q", KEY_WOW64_64KEY, u"user", u"u"},  // the user's hive is not redirected
    };
    for (const Case& c : cases) {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(c.root, c.path, 0, KEY_READ | c.view, &key), ERROR_SUCCESS);
        EXPECT_EQ(readText(key, c.value), std::u16string(c.expected) + u'\0');
        RegCloseKey(key);
    }
    HKEY key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Q", 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_FILE_NOT_FOUND);
}
