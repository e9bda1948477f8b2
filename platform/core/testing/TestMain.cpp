// The main of every test program. Each test process runs in a folder of its own below
// $ZT_TEST_TMP (else the temporary folder), which is its temporary folder too: in it a fresh
// platform root, and a home and a state folder that stand for the user's, all removed when the
// tests end. A test that loads the driver or the registry without a root of its own then writes
// into this process's root, never into the user's; and should anything make the root that the
// home or state folder gives, the run fails naming it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Marks a process whose folders are made: a death test's child, started again from the same
// program, keeps its parent's.
constexpr const char* kFoldersMade = "ZT_TEST_FOLDERS";

class TestFolders {
public:
    TestFolders() {
        const char* base = std::getenv("ZT_TEST_TMP");
        const char* tmp = std::getenv("TMPDIR");
        const fs::path parent = base && *base ? base : tmp && *tmp ? tmp : "/tmp";
        std::error_code ignored;
        fs::create_directories(parent, ignored);
        // A short name: sockets live below it, and their paths have a small limit.
        std::string pattern = (parent / "zt.XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            error_ = pattern + ": " + std::strerror(errno);
            return;
        }
        folder_ = pattern;
        if (!set("ZT_PLATFORM_ROOT", "root") || !set("HOME", "home") || !set("XDG_STATE_HOME", "state")) return;
        // Where a desktop's autostart entries and other settings of the user's session go.
        if (!set("XDG_CONFIG_HOME", "config")) return;
        // The tests' other files beside them.
        ::setenv("TMPDIR", folder_.c_str(), 1);
        ::setenv("ZT_TEST_TMP", folder_.c_str(), 1);
        ::setenv(kFoldersMade, folder_.c_str(), 1);
    }
    ~TestFolders() {
        if (folder_.empty()) return;
        std::error_code ignored;
        // A process a test started may still be ending and removing its own files meanwhile.
        for (int attempt = 0; attempt < 3 && fs::exists(folder_, ignored); ++attempt) fs::remove_all(folder_, ignored);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

    bool made() const { return !folder_.empty() && error_.empty(); }
    // Which folder could not be made, and why.
    const std::string& error() const { return error_; }
    // The platform roots that the home and the state folder give, where they were made. (Other
    // programs the tests start may keep their own files in the home folder: a window manager's
    // log, a cache.)
    std::vector<std::string> rootsMadeFromUsersFolders() const {
        std::vector<std::string> made;
        std::error_code error;
        for (const fs::path& root : {folder_ / "home" / ".local" / "state" / "zt-platform", folder_ / "state" / "zt-platform"})
            if (fs::exists(root, error)) made.push_back(root.string());
        return made;
    }

private:
    bool set(const char* variable, const char* name) {
        const fs::path path = folder_ / name;
        if (::mkdir(path.c_str(), 0700) != 0) {
            error_ = path.string() + ": " + std::strerror(errno);
            return false;
        }
        ::setenv(variable, path.c_str(), 1);
        return true;
    }

    fs::path folder_;
    std::string error_;
};

// Fails the run when a test wrote below what the user's home or state folder gives.
class UsersFoldersLeftAlone : public ::testing::Environment {
public:
    explicit UsersFoldersLeftAlone(const TestFolders& folders) : folders_(folders) {}
    void TearDown() override {
        for (const std::string& path : folders_.rootsMadeFromUsersFolders())
            ADD_FAILURE() << "a test used the platform root that the user's home or state folder gives: " << path;
    }

private:
    const TestFolders& folders_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* made = std::getenv(kFoldersMade); made && *made) return RUN_ALL_TESTS();
    TestFolders folders;
    if (!folders.made()) {
        // The folder is named by ZT_TEST_TMP, else TMPDIR, else /tmp.
        std::fprintf(stderr, "cannot make the tests' folders: %s\n", folders.error().c_str());
        return 1;
    }
    ::testing::AddGlobalTestEnvironment(new UsersFoldersLeftAlone(folders));
    return RUN_ALL_TESTS();
}
