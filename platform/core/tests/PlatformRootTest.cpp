#include "platform/FreshRoot.h"
#include "platform/PlatformRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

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
    ::setenv("ZT_PLATFORM_ROOT", root.c_str(), 1);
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

}  // namespace
