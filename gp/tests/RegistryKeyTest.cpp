#include "QV/GP/RegistryKey.h"

#include "QV/GP/Init.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

using QV::GP::RegistryKey;

namespace {

class RegistryKeyTest : public ::testing::Test {
protected:
    RegistryKeyTest() { EXPECT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild)); }
    ~RegistryKeyTest() override {
        Deinit_GP();
        platform::testing::setElevated(false);
    }

    // Writes a value as an administrator would.
    static void machineValue(const char16_t* path, REGSAM view, const char16_t* name, DWORD type, const void* data,
                             DWORD size) {
        platform::testing::setElevated(true);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
        platform::testing::setElevated(false);
    }

    platform::FreshRoot root;
};

constexpr std::uint32_t userSettings = RegistryKey::Read | RegistryKey::Write | RegistryKey::Create | RegistryKey::CurrentUser;

}  // namespace

TEST_F(RegistryKeyTest, UserSettingsAreCreatedWrittenAndReadBack) {
    RegistryKey key;
    EXPECT_FALSE(key.open(u"Software\\Quorvane\\Panel", 0x0B));  // no Create: missing
    EXPECT_EQ(key.getRootKind(), RegistryKey::NoRoot);
    ASSERT_TRUE(key.open(u"Software\\Quorvane\\Panel", userSettings));
    EXPECT_EQ(key.getRootKind(), RegistryKey::User);
    EXPECT_TRUE(key.setString("Skin", u"Dark"));
    EXPECT_TRUE(key.setBool("StartMinimized", true));
    QV::GP::String text;
    bool flag = false;
    EXPECT_TRUE(key.getString("skin", text));
    EXPECT_EQ(text, u"Dark");
    EXPECT_TRUE(key.getBool("startminimized", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(key.valueExists(u"Skin"));
    EXPECT_TRUE(key.deleteValue(u"Skin"));
    EXPECT_FALSE(key.deleteValue(u"Skin"));
    EXPECT_FALSE(key.valueExists(u"Skin"));
    key.close();
    EXPECT_FALSE(key.setBool("x", true));  // closed
}

TEST_F(RegistryKeyTest, StringsAreTerminatedWhateverIsStored) {
    RegistryKey key;
    ASSERT_TRUE(key.open(u"Software\\Q", userSettings));
    key.close();
    HKEY raw;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Q", 0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
    const char16_t unterminated[] = {u'a', u'b'};
    RegSetValueExW(raw, u"Open", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 4);
    const BYTE odd[] = {'x', 0, 'y'};  // an odd byte count
    RegSetValueExW(raw, u"Odd", 0, REG_EXPAND_SZ, odd, 3);
    const char16_t multi[] = u"one\0two\0";
    RegSetValueExW(raw, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    const BYTE shortDword[] = {1, 0};
    RegSetValueExW(raw, u"Short", 0, REG_DWORD, shortDword, 2);
    RegCloseKey(raw);

    ASSERT_TRUE(key.open(u"Software\\Q", RegistryKey::Read | RegistryKey::CurrentUser));
    QV::GP::String text;
    EXPECT_TRUE(key.getString("Open", text));
    EXPECT_EQ(text, u"ab");
    EXPECT_TRUE(key.getString("Odd", text));
    EXPECT_EQ(text, u"x");
    EXPECT_TRUE(key.getString("Multi", text));
    EXPECT_EQ(text, u"one");
    std::uint32_t dword = 7;
    EXPECT_FALSE(key.getDword(u"Short", dword));  // two bytes are no DWORD
    EXPECT_FALSE(key.getDword(u"Open", dword));
    EXPECT_EQ(dword, 7u);
    bool flag = true;
    EXPECT_FALSE(key.getBool("Short", flag));
    EXPECT_TRUE(flag);  // untouched on failure
}

TEST_F(RegistryKeyTest, MachineKeysAreReadOnlyWithoutElevation) {
    DWORD one = 1;
    machineValue(u"Software\\Quorvane\\Driver", KEY_WOW64_64KEY, u"Folder", REG_SZ, u"C:\\Drv", 14);
    RegistryKey key;
    ASSERT_TRUE(key.open(u"Software\\Quorvane\\Driver", RegistryKey::LocalMachine));
    EXPECT_EQ(key.getRootKind(), RegistryKey::Machine64);
    QV::GP::String folder;
    EXPECT_TRUE(key.getString("Folder", folder));
    EXPECT_EQ(folder, u"C:\\Drv");
    EXPECT_FALSE(key.setBool("Flag", one));  // access denied
    EXPECT_FALSE(key.open(u"Software\\Quorvane\\Driver", RegistryKey::Write | RegistryKey::LocalMachine));
    EXPECT_FALSE(key.open(u"Software\\Quorvane\\Driver", RegistryKey::Elevated | RegistryKey::LocalMachine));  // no helper
}

TEST_F(RegistryKeyTest, TheMergedViewPrefersTheUserAndFindsTheMachines32BitView) {
    DWORD machine = 2, user = 1;
    machineValue(u"Software\\Q", KEY_WOW64_32KEY, u"Only32", REG_DWORD, &machine, 4);
    machineValue(u"Software\\Q", KEY_WOW64_64KEY, u"Both", REG_DWORD, &machine, 4);
    RegistryKey writer;
    ASSERT_TRUE(writer.open(u"Software\\Q", userSettings));
    HKEY raw;
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Q", 0, KEY_ALL_ACCESS, &raw);
    RegSetValueExW(raw, u"Both", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&user), 4);
    RegCloseKey(raw);
    writer.close();

    RegistryKey merged;
    ASSERT_TRUE(merged.open(u"Software\\Q", RegistryKey::Read | RegistryKey::Merged));
    std::uint32_t value = 0;
    EXPECT_TRUE(merged.getDword(u"Only32", value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(merged.getDword(u"Both", value));
    EXPECT_EQ(value, 1u);
    RegistryKey skipUser;
    ASSERT_TRUE(skipUser.open(u"Software\\Q", RegistryKey::Read | RegistryKey::Merged | RegistryKey::MergedSkipUser));
    EXPECT_TRUE(skipUser.getDword(u"Both", value));
    EXPECT_EQ(value, 2u);
    merged.close();
    EXPECT_FALSE(merged.getDword(u"Both", value));  // no closed handle is touched again
    merged.flush();
    EXPECT_FALSE(merged.isOpen());
}

TEST(RegistryKeyOutsideTheLibraryTest, KeysWorkWithoutTheRegistryLock) {
    platform::FreshRoot root;
    RegistryKey key;  // before Init_GP: the guard does not enter a lock that does not exist
    EXPECT_TRUE(key.open(u"Software\\Q", userSettings));
    EXPECT_TRUE(key.setBool("x", false));
}
