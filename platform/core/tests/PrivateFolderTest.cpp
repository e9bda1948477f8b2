// The folders of the platform root: made private to their user, or refused when another user owns
// them or can write to them, from the root down.
#include "platform/FreshRoot.h"
#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so a link reports its own mode, not its target's; a missing path gives 0, which the
// checks use to show nothing was made there.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// mkdir's mode is narrowed by the umask, so the exact mode is set afterwards with chmod; errors
// are ignored, and an existing folder just gets its mode changed.
void makeFolder(const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
}

// Every case works inside one base folder in turn, so later cases see what earlier ones made, such
// as base/run.
TEST(PrivateFolderTest, AFolderIsMadePrivateOrRefused) {
    platform::FreshRoot root;
    const std::string base = root.path().string();
    ::chmod(base.c_str(), 0755);
    struct Case {
        const char* what;
        std::string path;
        std::function<void(const std::string& path)> prepare;
        const char* refused;  // the end of the error; none: made
        // When empty, before is 0 and modeOf("") is 0 as well, so the unchanged check holds
        // trivially.
        std::string unchanged = {};  // a folder whose mode stays as it was
    };
    const Case cases[] = {
        {"missing, with a missing parent", base + "/a/run", [](const std::string&) {}, nullptr},
        {"loosened by hand", base + "/run", [](const std::string& p) { makeFolder(p, 0755); }, nullptr},
        {"a file in its place", base + "/file", [](const std::string& p) { std::ofstream(p) << "x"; },
         "/file: not a folder"},
        {"a link in its place", base + "/linked",
         [&](const std::string& p) {
             makeFolder(base + "/target", 0755);
             ::symlink((base + "/target").c_str(), p.c_str());
         },
         "/linked: a link, not a folder", base + "/target"},
        {"writable by others", base + "/open", [](const std::string& p) { makeFolder(p, 0777); },
         "/open: can be written by other users", base + "/open"},
        {"inside a folder writable by others", base + "/group/run", [&](const std::string&) { makeFolder(base + "/group", 0770); },
         "/group: can be written by other users", base + "/group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(c.path);
        // Records the mode before the call so a refusal can be shown to leave the folder
        // untouched.
        const mode_t before = c.unchanged.empty() ? 0 : modeOf(c.unchanged);
        std::string error;
        EXPECT_EQ(platform::makePrivateFolder(c.path, error), c.refused == nullptr) << error;
        if (c.refused) {
            EXPECT_EQ(error, base + c.refused);
            EXPECT_EQ(modeOf(c.unchanged), before);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(modeOf(c.path), 0700u);
        }
    }
    // The missing parent made on the way to base/a/run is private too, not just the last folder.
    EXPECT_EQ(modeOf(base + "/a"), 0700u);
    EXPECT_EQ(modeOf(base + "/group/run"), 0u) << "made inside a folder that was refused";
    // The root itself is its user's to show to others, so long as nobody else can write to it.
    EXPECT_EQ(modeOf(base), 0755u);
    ::chmod(base.c_str(), 0777);
    std::string error;
    EXPECT_FALSE(platform::makePrivateFolder(base + "/run", error));
    EXPECT_EQ(error, base + ": can be written by other users");
}

TEST(PrivateFolderTest, AFolderOfAnotherUserIsRefusedAndNothingIsMadeInIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    platform::FreshRoot root;
    const std::string run = root.path().string() + "/run";
    ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
    ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    // Both the foreign folder and a path inside it are refused with the same error naming run, and
    // run's mode is left at 0755.
    for (const std::string& path : {run, run + "/mutex"}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(platform::makePrivateFolder(path, error));
        EXPECT_EQ(error, run + ": belongs to another user");
        EXPECT_EQ(modeOf(run), 0755u);  // not ours to change
    }
    // 0 here shows that mutex was never created inside the refused folder.
    EXPECT_EQ(modeOf(run + "/mutex"), 0u);
}

}  // namespace
