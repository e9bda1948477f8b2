// The autostart entry as a desktop reads it at login: valid by the freedesktop rules, and its
// command, parsed and run by a desktop's own launcher, is the one written, whatever its arguments
// hold (the platform root and the build folder are the user's to name).
#include "AutostartEntry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// XDG_CONFIG_HOME set for the test, and as it was again after it.
class ConfigHome {
public:
    ConfigHome() {
        if (const char* before = std::getenv("XDG_CONFIG_HOME")) before_ = before;
    }
    ~ConfigHome() {
        if (before_.empty()) ::unsetenv("XDG_CONFIG_HOME");
        else ::setenv("XDG_CONFIG_HOME", before_.c_str(), 1);
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    void set(const char* value) {
        if (value) ::setenv("XDG_CONFIG_HOME", value, 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    std::string before_;
};

bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Its exit status, and what it wrote on both its outputs.
int runCommand(const std::string& line, std::string& said) {
    said.clear();
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char chunk[256];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AutostartEntryTest, ADesktopsLauncherStartsTheCommandAsWrittenWhateverItsArgumentsHold) {
    if (!installed("desktop-file-validate") || !installed("gio"))
        GTEST_SKIP() << "desktop-file-validate or gio is not installed (scripts/install-deps.sh installs them)";
    const std::filesystem::path config = std::filesystem::temp_directory_path() / "config with space";
    ConfigHome configHome;
    configHome.set(config.c_str());
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "arguments.out";
    const std::vector<std::string> arguments{"a root",   "quote\"d",  "$HOME",     "back\\slash", "100%",
                                             "`tick`",   "it's",      "semi;colon", "\xC3\xBC \xC5\x9F", "~/x",
                                             "tab\there", "a=b", "#hash", "two\nlines"};
    // Each argument as the program got it, ended by a zero byte.
    std::vector<std::string> command{"sh", "-c", "printf '%s\\0' \"$@\" > '" + out.string() + "'", "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string error;
    ASSERT_TRUE(QV::autostart::write(command, error)) << error;
    EXPECT_EQ(QV::autostart::entryPath(), (config / "autostart" / "zt1cpl.desktop").string());
    ASSERT_TRUE(QV::autostart::exists());

    std::string said;
    EXPECT_EQ(runCommand("desktop-file-validate '" + QV::autostart::entryPath() + "'", said), 0) << said;
    EXPECT_EQ(said, "");
    ASSERT_EQ(runCommand("env -u DISPLAY gio launch '" + QV::autostart::entryPath() + "'", said), 0) << said;
    std::vector<std::string> got;
    for (int i = 0; i < 500 && got.size() < arguments.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out);
        got.clear();
        for (std::string argument; std::getline(in, argument, '\0');) got.push_back(argument);
    }
    EXPECT_EQ(got, arguments);

    ASSERT_TRUE(QV::autostart::remove(error)) << error;
    EXPECT_FALSE(QV::autostart::exists());
    EXPECT_TRUE(QV::autostart::remove(error)) << "an entry already gone: " << error;
}

// Where a desktop looks for it: $XDG_CONFIG_HOME/autostart when that is absolute, else
// ~/.config/autostart. A folder it cannot make is an error that names it.
TEST(AutostartEntryTest, TheEntryGoesWhereTheDesktopLooksOrTheFolderIsNamed) {
    const std::string home = std::getenv("HOME");
    ConfigHome configHome;
    struct tCase {
        const char* config;  // XDG_CONFIG_HOME; null: unset
        std::string folder;
    } cases[] = {
        {nullptr, home + "/.config/autostart"},
        {"relative/config", home + "/.config/autostart"},
        {"/no/such/config", "/no/such/config/autostart"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "unset");
        configHome.set(c.config);
        EXPECT_EQ(QV::autostart::entryPath(), c.folder + "/zt1cpl.desktop");
    }
    std::string error;
    if (::geteuid() != 0) {
        EXPECT_FALSE(QV::autostart::write({"true"}, error));
        EXPECT_NE(error.find("cannot make the folder /no"), std::string::npos) << error;
    }
}

}  // namespace
