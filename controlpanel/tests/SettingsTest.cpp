// The user settings over the current user's registry: defaults of a fresh account, what each
// writer stores, values of the wrong type, and a key that cannot be opened.
#include "QV/ControlPanelSettings.h"
#include "AutostartEntry.h"

#include "QV/GP/Init.h"
#include "QV/UIA/AppModule.h"

#include <windows.h>

#include "platform/FreshRoot.h"
#include "platform/RegistryStoreTesting.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class SettingsModule : public QV::UIA::AppModule {
public:
    bool initialize() override { return true; }
    void terminate(bool) override {}
};

const std::u16string kSettingsPath = u"Software\\Quorvane\\Zentrel Control Panel";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV::UIA::startModule(GetModuleHandleW(nullptr));
        Init_GP(0x51564350, u"Quorvane Zentrel Control Panel", QV::GP::kVersion, QV::GP::kBuild);
    }
    void TearDown() override { Deinit_GP(); }

    // Creates the key if needed and sets one value of the given type; an ASSERT inside this helper
    // returns only from the helper, so the calling test goes on to its next statement.
    static void write(const std::u16string& path, const char16_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    // The value's type and bytes; type 0 when it is absent.
    static std::pair<DWORD, std::vector<BYTE>> read(const std::u16string& path, const char16_t* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {0, {}};
        // The buffer holds 512 bytes and size comes back as the bytes actually stored; a larger
        // value fails the query and so reads as absent, like a missing key or name.
        DWORD type = 0, size = 512;
        std::vector<BYTE> data(size);
        const bool found = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (!found) return {0, {}};
        data.resize(size);
        return {type, data};
    }
    // Deletes one value so that the next case starts with nothing stored under that name; the key
    // must already exist.
    static void remove(const std::u16string& path, const char16_t* name) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
    static bool keyExists(const std::u16string& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    platform::FreshRoot root;
    SettingsModule module;
};

// Constructing the settings creates both the settings key and the Run key, and with nothing stored
// the readers give the defaults: not minimized, tool tips shown, no autostart.
TEST_F(SettingsTest, AFreshAccountGetsTheKeysAndTheDefaults) {
    ControlPanelSettings settings;
    EXPECT_TRUE(keyExists(kSettingsPath));
    EXPECT_TRUE(keyExists(ControlPanelSettings::kRunKeyPath));
    EXPECT_FALSE(settings.startMinimized());
    EXPECT_TRUE(settings.showTooltips());
    EXPECT_FALSE(settings.autostart());
}

TEST_F(SettingsTest, WritersStoreDoubleWordsAndReadersFollowTheRegistry) {
    ControlPanelSettings settings;
    settings.setStartMinimized(true);
    settings.setShowTooltips(false);
    EXPECT_TRUE(settings.startMinimized());
    EXPECT_FALSE(settings.showTooltips());
    const auto stored = read(kSettingsPath, u"StartMinimized");
    EXPECT_EQ(stored.first, static_cast<DWORD>(REG_DWORD));
    // A REG_DWORD is stored little-endian, so true is the four bytes 1, 0, 0, 0.
    EXPECT_EQ(stored.second, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(read(kSettingsPath, u"ShowTooltips").second, (std::vector<BYTE>{0, 0, 0, 0}));

    // Another program changes the values: the next read shows it.
    const DWORD zero = 0;
    write(kSettingsPath, u"StartMinimized", REG_DWORD, &zero, 4);
    // No setter ran in between, so the reader must query the registry on each call rather than
    // return a remembered value.
    EXPECT_FALSE(settings.startMinimized());
}

TEST_F(SettingsTest, ValuesOfAnotherTypeReadAsTheDefault) {
    ControlPanelSettings settings;
    const DWORD two = 2;
    struct Case {
        const char16_t* name;
        DWORD type;
        std::u16string text;  // REG_SZ data
        bool startMinimized, showTooltips;
    } cases[] = {
        {u"StartMinimized", REG_SZ, u"1", false, true},
        {u"ShowTooltips", REG_SZ, u"0", false, true},
        {u"StartMinimized", REG_DWORD, u"", true, true},  // any non-zero double word is true
    };
    // The cases share one settings object and run in order; each writes its value, checks both
    // readers, then deletes it. REG_SZ sizes are in bytes with the terminator: "1" gives 2 × (1 +
    // 1) = 4 bytes.
    for (const Case& c : cases) {
        if (c.type == REG_SZ)
            write(kSettingsPath, c.name, REG_SZ, c.text.c_str(), static_cast<DWORD>(2 * (c.text.size() + 1)));
        else
            write(kSettingsPath, c.name, REG_DWORD, &two, 4);
        // The texts "1" and "0" both read as the default, false for StartMinimized and true for
        // ShowTooltips, whatever they say.
        EXPECT_EQ(settings.startMinimized(), c.startMinimized) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(settings.showTooltips(), c.showTooltips);
        remove(kSettingsPath, c.name);
    }
}

TEST_F(SettingsTest, AutostartStoresTheQuotedProgramPathAndRemovesIt) {
    ControlPanelSettings settings;
    settings.setAutostart(true);
    EXPECT_TRUE(settings.autostart());
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The expected value is the running executable's full path in double quotes.
    const std::u16string expected = u"\"" + std::u16string(program) + u"\"";
    const auto stored = read(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel");
    EXPECT_EQ(stored.first, static_cast<DWORD>(REG_SZ));
    // The stored bytes are read as a UTF-16 string up to its terminator, which the setter must
    // have written.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stored.second.data())), expected);

    settings.setAutostart(false);
    EXPECT_FALSE(settings.autostart());
    // Turning autostart off deletes the value, so read reports type 0.
    EXPECT_EQ(read(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel").first, 0u);
}

TEST_F(SettingsTest, AnEmptyTextUnderTheAutostartNameIsNoAutostart) {
    ControlPanelSettings settings;
    // How other programs leave the value: no bytes, only the terminator, or two of them.
    const char16_t zeros[2] = {};
    // This command is 21 characters, so with its terminator it takes 44 bytes.
    const std::u16string command = u"\"C:\\Tools\\zt1cpl.exe\"";
    struct Case {
        DWORD type;
        const void* data;
        DWORD size;
        bool on;
    } cases[] = {
        {REG_SZ, zeros, 0, false},
        {REG_SZ, zeros, 2, false},
        {REG_SZ, zeros, 4, false},
        {REG_EXPAND_SZ, zeros, 2, false},
        {REG_SZ, command.c_str(), static_cast<DWORD>(2 * (command.size() + 1)), true},
        {REG_EXPAND_SZ, command.c_str(), static_cast<DWORD>(2 * (command.size() + 1)), true},
    };
    // The desktop's entry there as well: auto start shows on only with both.
    std::string error;
    // The desktop's own entry is written once; the cases below vary only the Run value, so on or
    // off then depends on that value alone.
    ASSERT_TRUE(QV::autostart::write({"true"}, error)) << error;
    for (const Case& c : cases) {
        write(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel", c.type, c.data, c.size);
        // Zero, two or four bytes of zeros, as REG_SZ or REG_EXPAND_SZ, all read as off, while the
        // quoted command of either type reads as on.
        EXPECT_EQ(settings.autostart(), c.on) << "type " << c.type << ", " << c.size << " bytes";
    }
    // Toggling from an empty value turns autostart on with the program's path.
    write(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel", REG_SZ, zeros, 2);
    // The reader gives false for the empty value, so this calls setAutostart(true), which must
    // replace the empty text with more than one UTF-16 character and its terminator, that is more
    // than 4 bytes.
    settings.setAutostart(!settings.autostart());
    EXPECT_TRUE(settings.autostart());
    EXPECT_GT(read(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel").second.size(), 4u);
}

TEST_F(SettingsTest, EachKeyThatCannotBeOpenedDisablesOnlyItsOwnSettings) {
    // Builds an opener that refuses exactly one path and passes every other path to openForUser,
    // so each block below loses one key only.
    const auto failing = [](const std::u16string& refused) {
        return [refused](QV::GP::RegistryKey& key, const QV::GP::String& path) {
            return path != refused && ControlPanelSettings::openForUser(key, path);
        };
    };
    {
        // No Run key: the window and tool-tip settings still work.
        ControlPanelSettings settings(failing(ControlPanelSettings::kRunKeyPath));
        EXPECT_FALSE(settings.isRunKeyOpen());
        settings.setStartMinimized(true);
        settings.setShowTooltips(false);
        settings.setAutostart(true);
        EXPECT_TRUE(settings.startMinimized());
        EXPECT_FALSE(settings.showTooltips());
        // With the Run key refused the autostart setter has no effect and no value appears under
        // the Run key, while the other two settings are stored and read back.
        EXPECT_FALSE(settings.autostart());
        EXPECT_EQ(read(ControlPanelSettings::kRunKeyPath, u"Quorvane Zentrel Control Panel").first, 0u);
    }
    {
        // No settings key: the defaults, nothing written; autostart still works.
        ControlPanelSettings settings(failing(kSettingsPath));
        EXPECT_FALSE(settings.isSettingsKeyOpen());
        // With the settings key refused, setters change nothing and the readers keep their
        // defaults, yet autostart still turns on through the Run key.
        settings.setShowTooltips(false);
        EXPECT_TRUE(settings.showTooltips());
        EXPECT_FALSE(settings.startMinimized());
        settings.setAutostart(true);
        EXPECT_TRUE(settings.autostart());
    }
}

// The user's hive as a program started now would read it.
std::optional<DWORD> storedDword(const platform::FreshRoot& root, const std::u16string& path, const char16_t* name) {
    // A store is opened anew from the root's directory, so the value comes from what reached disk
    // and not from any key the settings object holds open.
    auto value = platform::openRegistryStore(root.path().string())->queryValue(platform::RegistryHive::CurrentUser, path, name);
    // Only a four-byte value counts as a double word; anything else gives nullopt, and only the
    // low byte is returned, which covers the 0 and 1 these tests store.
    if (!value || value->data.size() != 4) return std::nullopt;
    return DWORD(value->data[0]);
}

// The change log deleted or cut while the program runs takes the keys the program opened with
// it; the next write makes them again and starts the log, so the setting lands.
TEST_F(SettingsTest, AChangeLogDeletedOrCutWhileRunningIsStartedAgainByTheNextWrite) {
    const auto log = root.path() / "registry" / "user.hive.log";
    for (int keep : {-1, 0, 5, 40}) {  // -1: deleted, else the bytes left
        SCOPED_TRACE(keep);
        ControlPanelSettings settings;
        // A first write makes sure the change log exists before it is deleted or cut.
        settings.setStartMinimized(false);
        ASSERT_TRUE(std::filesystem::exists(log));
        if (keep < 0) std::filesystem::remove(log);
        else std::filesystem::resize_file(log, std::uintmax_t(keep));
        settings.setShowTooltips(false);
        settings.setStartMinimized(true);
        settings.setAutostart(true);
        EXPECT_FALSE(settings.showTooltips());
        EXPECT_TRUE(settings.startMinimized());
        EXPECT_TRUE(settings.autostart());
        // storedDword reads from disk, so these checks show that the writes after the damage
        // reached the file and not only the program's own view.
        EXPECT_EQ(storedDword(root, kSettingsPath, u"ShowTooltips"), DWORD(0));
        EXPECT_EQ(storedDword(root, kSettingsPath, u"StartMinimized"), DWORD(1));
        // Autostart goes off and tool tips back on so that each round begins from the same stored
        // state.
        settings.setAutostart(false);
        settings.setShowTooltips(true);
    }
}

// On a read-only or full disk a toggle stores nothing: the readers (and so the menu's check
// marks) keep what is stored, and each key is told once with the file and the reason.
TEST_F(SettingsTest, ASettingThatCannotBeStoredIsToldOnceAndReadsAsStored) {
    for (int error : {EROFS, ENOSPC}) {
        SCOPED_TRACE(std::strerror(error));
        platform::FreshRoot fresh;
        std::vector<std::string> told;
        // The sink collects every report line; it captures told by reference and is cleared before
        // told goes out of scope.
        platform::setRegistryReportSink([&](const std::string& line) { told.push_back(line); });
        ControlPanelSettings settings;
        // This write succeeds, so tool tips are stored as false before the failures begin.
        settings.setShowTooltips(false);
        platform::setRegistryWriteFailure(error);
        // Two rounds of toggles make four failed writes to the settings key and two to the Run
        // key, yet only one line per key is expected.
        for (int round = 0; round < 2; ++round) {
            settings.setShowTooltips(!settings.showTooltips());
            settings.setStartMinimized(!settings.startMinimized());
            settings.setAutostart(!settings.autostart());
        }
        // Both hooks are reset before the checks, so the next error case starts with a working
        // store and no sink pointing at this round's vector.
        platform::setRegistryWriteFailure(0);
        platform::setRegistryReportSink(nullptr);
        // Every toggle failed, so each reader shows what was last stored: tool tips false from the
        // write above, the other two their defaults.
        EXPECT_FALSE(settings.showTooltips());
        EXPECT_FALSE(settings.startMinimized());
        EXPECT_FALSE(settings.autostart());
        // Each report names the key, the change log file and the system message for the error
        // number.
        const std::string why = (fresh.path() / "registry" / "user.hive.log").string() + ": " + std::strerror(error);
        EXPECT_EQ(told, (std::vector<std::string>{
                            "registry: cannot store a change to HKEY_CURRENT_USER\\Software\\Quorvane\\Zentrel Control Panel in " + why,
                            "registry: cannot store a change to HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run in " + why}));
    }
}

}  // namespace
