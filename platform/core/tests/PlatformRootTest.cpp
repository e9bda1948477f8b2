#include "platform/FreshRoot.h"
#include "platform/PlatformRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(PrivateLogTest, TheLogAndItsFolderAreTheUsersAlone) {
    platform::FreshRoot fresh;
    const fs::path root = fresh.path() / "state" / "zt";  // neither folder exists yet
    platform::setRootVariable(root.c_str());
    std::string error;
    std::FILE* log = platform::openPrivateLog("a.log", error);
    ASSERT_NE(log, nullptr) << error;
    std::fputs("one\n", log);
    std::fclose(log);
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root / "log"), 0700u);
    EXPECT_EQ(modeOf(root / "log" / "a.log"), 0600u);

    // Found looser, both are made private again; what the file held stays.
    fs::permissions(root / "log", fs::perms(0755));
    fs::permissions(root / "log" / "a.log", fs::perms(0644));
    log = platform::openPrivateLog("a.log", error);
    ASSERT_NE(log, nullptr) << error;
    std::fputs("two\n", log);
    std::fclose(log);
    EXPECT_EQ(modeOf(root / "log"), 0700u);
    EXPECT_EQ(modeOf(root / "log" / "a.log"), 0600u);
    std::ifstream in(root / "log" / "a.log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "one\ntwo\n");

    // A folder or a link in the log's place is not written through.
    fs::create_directory(root / "log" / "b.log");
    fs::create_symlink(root / "log" / "a.log", root / "log" / "c.log");
    for (const char* name : {"b.log", "c.log"}) {
        error.clear();
        EXPECT_EQ(platform::openPrivateLog(name, error), nullptr) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

// Sets (or, with nothing, unsets) an environment variable for the lifetime of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The default root is below the user's own home: from HOME, else from the password database,
// never below a folder that any user can make first; a relative XDG_STATE_HOME means nothing.
TEST(PlatformRootTest, TheDefaultRootIsBelowTheUsersOwnHome) {
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const std::string fromDatabase = std::string(entry->pw_dir) + "/.local/state/zt-platform";
    struct Case {
        const char* what;
        std::optional<std::string> home;
        std::optional<std::string> state;
        std::string root;
    };
    const Case cases[] = {
        {"HOME unset", std::nullopt, std::nullopt, fromDatabase},
        {"HOME empty", "", std::nullopt, fromDatabase},
        {"HOME set", "/home/someone", std::nullopt, "/home/someone/.local/state/zt-platform"},
        {"XDG_STATE_HOME set", "/home/someone", "/var/state", "/var/state/zt-platform"},
        {"XDG_STATE_HOME relative", "/home/someone", "state", "/home/someone/.local/state/zt-platform"},
    };
    ScopedVariable noRoot("ZT_PLATFORM_ROOT", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable home("HOME", c.home);
        ScopedVariable state("XDG_STATE_HOME", c.state);
        EXPECT_EQ(platform::platformRoot(), c.root);
    }
}

}  // namespace

// A root whose paths below it would pass the system's limit is refused at the first step, naming
// the limit; one just within it is taken.
TEST(PlatformRootTest, ARootNearThePathLimitIsRefusedNamingTheLimit) {
    platform::FreshRoot fresh;
    std::string within = fresh.path().string();
    while (platform::kLongestRoot - within.size() > 201) within += "/" + std::string(200, 'd');
    within += "/" + std::string(platform::kLongestRoot - within.size() - 1, 'd');
    ASSERT_EQ(within.size(), platform::kLongestRoot);
    for (const std::string& root : {within, within + "d"}) {
        const bool fits = root.size() <= platform::kLongestRoot;
        SCOPED_TRACE(root.size());
        platform::setRootVariable(root.c_str());
        std::string error;
        EXPECT_EQ(platform::checkPlatformRoot(error), fits) << error;
        if (!fits)
            EXPECT_EQ(error, root + ": a platform root may be at most " + std::to_string(platform::kLongestRoot) +
                                 " bytes long (the system's limit on a path, 4096, less what the files kept below it "
                                 "need); this one has " + std::to_string(root.size()));
    }
}
