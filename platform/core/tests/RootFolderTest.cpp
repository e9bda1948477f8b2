// The platform root as a process holds it: refused when a folder above it could let another user
// rename it or put a folder of their own in its place; once held, what is opened in it stays in
// it whatever is renamed; and nothing there that is not a regular file is opened or waited on.
#include "platform/FreshRoot.h"
#include "platform/LocalServer.h"
#include "platform/PlatformRoot.h"
#include "platform/RegistryStore.h"
#include "platform/RootFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool present(const fs::path& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(RootFolderTest, TheRootsParentsMustBeTheUsersOrRootsAndClosedToOthersUnlessSticky) {
    const bool asRoot = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& base)> make;  // the root is base/p/zt
        const char* refused;  // the folder named, from base, and why; none: accepted
    };
    const Case cases[] = {
        {"a parent of this user's, closed", false, [](const fs::path& b) { fs::create_directories(b / "p"); }, nullptr},
        {"a parent open to all but sticky", false,
         [](const fs::path& b) {
             fs::create_directories(b / "p");
             ::chmod((b / "p").c_str(), 01777);
         },
         nullptr},
        {"a parent open to all", false,
         [](const fs::path& b) {
             fs::create_directories(b / "p");
             ::chmod((b / "p").c_str(), 0777);
         },
         "/p: can be written by other users"},
        {"a parent open to its group", false,
         [](const fs::path& b) {
             fs::create_directories(b / "p");
             ::chmod((b / "p").c_str(), 0770);
         },
         "/p: can be written by other users"},
        {"a parent that is a link to a closed folder of this user's", false,
         [](const fs::path& b) {
             fs::create_directories(b / "real");
             fs::create_directory_symlink(b / "real", b / "p");
         },
         nullptr},
        {"a parent of another user's, closed", true,
         [](const fs::path& b) {
             fs::create_directories(b / "p");
             ::chown((b / "p").c_str(), kNobody, kNobody);
         },
         "/p: belongs to another user"},
        {"a missing parent below a folder of another user's", true,
         [](const fs::path& b) { ::chown(b.c_str(), kNobody, kNobody); }, ": belongs to another user"},
    };
    platform::FreshRoot fresh;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !asRoot) {
            std::printf("skipped \"%s\": giving a folder to another user needs root\n", c.what);
            continue;
        }
        const fs::path base = fresh.path() / std::to_string(++n);
        fs::create_directories(base);
        ::chmod(base.c_str(), 0755);
        c.make(base);
        const fs::path root = base / "p" / "zt";
        platform::setRootVariable(root.c_str());
        std::string error;
        EXPECT_EQ(platform::checkPlatformRoot(error), c.refused == nullptr) << error;
        // Refused, the programs make nothing there either.
        std::FILE* log = platform::openPrivateLog("a.log", error);
        EXPECT_EQ(log != nullptr, c.refused == nullptr) << error;
        if (log) std::fclose(log);
        if (c.refused) {
            EXPECT_EQ(error, base.string() + c.refused);
            EXPECT_FALSE(present(root));
        } else {
            EXPECT_TRUE(present(root / "log" / "a.log"));
        }
    }
    platform::setRootVariable(fresh.path().c_str());
}

// The root's path is walked as it is written: a link on it counts only where it lies in a folder
// that passes, since whoever can write that folder decides where the link leads (and, under
// another user's folder, could point it elsewhere once the run is under way).
TEST(RootFolderTest, ALinkOnTheRootsPathCountsOnlyInAFolderThatPasses) {
    const bool asRoot = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        const char* root;  // from base
        std::function<void(const fs::path& base)> make;
        const char* refused;  // the folder named, from base, and why; none: accepted
    };
    auto giveAway = [](const fs::path& p) { ::lchown(p.c_str(), kNobody, kNobody); };
    const Case cases[] = {
        {"a link of another user's folder to a folder of this user's", true, "other/zlink/zt",
         [&](const fs::path& b) {
             fs::create_directories(b / "mine");
             fs::create_directories(b / "other");
             fs::create_directory_symlink(b / "mine", b / "other" / "zlink");
             giveAway(b / "other" / "zlink");
             giveAway(b / "other");
         },
         "/other: belongs to another user"},
        {"another user's link in a sticky folder open to all", true, "tmp/zlink/zt",
         [&](const fs::path& b) {
             fs::create_directories(b / "mine");
             fs::create_directories(b / "tmp");
             ::chmod((b / "tmp").c_str(), 01777);
             fs::create_directory_symlink(b / "mine", b / "tmp" / "zlink");
             giveAway(b / "tmp" / "zlink");
         },
         "/tmp/zlink: a link of another user"},
        {"this user's link in a sticky folder open to all", false, "tmp/zlink/zt",
         [&](const fs::path& b) {
             fs::create_directories(b / "mine");
             fs::create_directories(b / "tmp");
             ::chmod((b / "tmp").c_str(), 01777);
             fs::create_directory_symlink(b / "mine", b / "tmp" / "zlink");
         },
         nullptr},
        {"a link of this user's into another user's folder", true, "zlink/zt",
         [&](const fs::path& b) {
             fs::create_directories(b / "other" / "inner");
             giveAway(b / "other");
             fs::create_directory_symlink(b / "other" / "inner", b / "zlink");
         },
         "/other: belongs to another user"},
        {"a relative link that climbs into a folder open to all", false, "mine/up/zt",
         [&](const fs::path& b) {
             fs::create_directories(b / "mine");
             fs::create_directories(b / "open" / "inner");
             ::chmod((b / "open").c_str(), 0777);
             fs::create_directory_symlink("../open/inner", b / "mine" / "up");
         },
         "/open: can be written by other users"},
        {"a relative link that climbs into a folder of this user's", false, "mine/up/zt",
         [&](const fs::path& b) {
             fs::create_directories(b / "mine");
             fs::create_directories(b / "kept" / "inner");
             fs::create_directory_symlink("../kept/inner", b / "mine" / "up");
         },
         nullptr},
        {"a link to itself", false, "loop/zt",
         [&](const fs::path& b) { fs::create_directory_symlink(b / "loop", b / "loop"); },
         "/loop: Too many levels of symbolic links"},
    };
    platform::FreshRoot fresh;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !asRoot) {
            std::printf("skipped \"%s\": giving a folder or link to another user needs root\n", c.what);
            continue;
        }
        const fs::path base = fresh.path() / std::to_string(++n);
        fs::create_directories(base);
        ::chmod(base.c_str(), 0755);
        c.make(base);
        platform::setRootVariable((base / c.root).c_str());
        std::string error;
        EXPECT_EQ(platform::checkPlatformRoot(error), c.refused == nullptr) << error;
        std::FILE* log = platform::openPrivateLog("a.log", error);
        EXPECT_EQ(log != nullptr, c.refused == nullptr) << error;
        if (log) std::fclose(log);
        if (c.refused) {
            EXPECT_EQ(error, base.string() + c.refused);
        }
    }
    platform::setRootVariable(fresh.path().c_str());
}

// The links of /proc report no size (what they lead to is made as they are read): a root reached
// through them, from the current folder (/proc/self/cwd/...) or from a descriptor, is walked as
// any other.
TEST(RootFolderTest, ARootReachedThroughTheLinksOfProcIsWalkedAsAnyOther) {
    platform::FreshRoot fresh;
    const fs::path base = fresh.path() / "base";
    fs::create_directories(base);
    const int held = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const fs::path before = fs::current_path();
    fs::current_path(base);
    const struct {
        std::string root;
        fs::path made;
    } cases[] = {{"/proc/self/cwd/zt", base / "zt"}, {"/proc/self/fd/" + std::to_string(held) + "/zt2", base / "zt2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        platform::setRootVariable(c.root.c_str());
        std::string error;
        EXPECT_TRUE(platform::checkPlatformRoot(error)) << error;
        std::FILE* log = platform::openPrivateLog("a.log", error);
        EXPECT_NE(log, nullptr) << error;
        if (log) std::fclose(log);
        EXPECT_TRUE(present(c.made / "log" / "a.log"));
    }
    fs::current_path(before);
    ::close(held);
    platform::setRootVariable(fresh.path().c_str());
}

// Once the root is held, renaming it away and putting another folder in its place sends nothing
// there: the hive, the lock, the log and the socket stay in the folder that was checked.
TEST(RootFolderTest, WhatIsOpenedUnderTheRootStaysInTheFolderThatWasChecked) {
    platform::FreshRoot fresh;
    const fs::path root = fresh.path() / "zt";
    platform::setRootVariable(root.c_str());
    std::string error;
    ASSERT_TRUE(platform::checkPlatformRoot(error)) << error;
    for (const char* folder : {"registry", "run", "log"})
        ASSERT_NE(platform::openPrivateFolder((root / folder).string(), platform::eMake::Create, error), nullptr) << error;
    const fs::path moved = fresh.path() / "moved";
    fs::rename(root, moved);
    fs::create_directories(root / "registry");
    fs::create_directories(root / "run");
    fs::create_directories(root / "log");
    ::chmod(root.c_str(), 0700);

    std::FILE* log = platform::openPrivateLog("swapped.log", error);
    ASSERT_NE(log, nullptr) << error;
    std::fclose(log);
    platform::wire::LockFile lock;
    EXPECT_EQ(lock.take((root / "run" / "x.lock").string(), error), platform::wire::LockFile::eTaken::Taken) << error;
    {
        platform::wire::LocalServer server;
        ASSERT_TRUE(server.listen((root / "run" / "x.sock").string(), error)) << error;
        EXPECT_TRUE(present(moved / "run" / "x.sock"));
        EXPECT_FALSE(present(root / "run" / "x.sock"));
    }
    EXPECT_FALSE(present(moved / "run" / "x.sock")) << "the socket was not removed where it was made";
    platform::RegistryStore::instance().setValue(platform::RegistryHive::CurrentUser, u"Software\\Zt", u"v",
                                                 platform::RegistryValue{4, {1, 0, 0, 0}});

    EXPECT_TRUE(present(moved / "log" / "swapped.log"));
    EXPECT_TRUE(present(moved / "run" / "x.lock"));
    EXPECT_TRUE(present(moved / "registry" / "user.hive.log"));
    std::vector<std::string> inNew;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) inNew.push_back(entry.path().string());
    EXPECT_EQ(inNew, std::vector<std::string>{});
}

// A FIFO, a folder, a socket or a link where a file of the root belongs is refused at once, with
// one line naming it; a FIFO opened without O_NONBLOCK would wait for a writer for ever.
TEST(RootFolderTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    platform::FreshRoot fresh;
    const fs::path root = fresh.path();
    std::string error;
    const platform::Folder log = platform::openPrivateFolder((root / "log").string(), platform::eMake::Create, error);
    ASSERT_NE(log, nullptr) << error;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "not a regular file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        {"a socket",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
             ::close(fd);
         },
         "not a regular file"},
        {"a link to a file", [&](const fs::path& p) { fs::create_symlink(root / "target", p); }, "a link, not a file"},
    };
    std::ofstream(root / "target") << "kept";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "f" + std::to_string(++n) + ".log";
        c.make(root / "log" / name);
        for (int flags : {O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, O_RDWR | O_CREAT}) {
            error.clear();
            EXPECT_EQ(log->openFile(name, flags, 0600, error), -1);
            EXPECT_EQ(error, (root / "log" / name).string() + ": " + c.why);
        }
        EXPECT_EQ(platform::openPrivateLog(name, error), nullptr);
        EXPECT_EQ(error, (root / "log" / name).string() + ": " + c.why);
    }
    std::ifstream in(root / "target");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// The hive, its change log and its lock: a FIFO at any of them gives one line naming it, and the
// store goes on without the hive instead of hanging.
TEST(RootFolderTest, AFifoInPlaceOfAHiveFileIsToldAndNotWaitedOn) {
    std::vector<std::string> told;
    platform::setRegistryReportSink([&](const std::string& line) { told.push_back(line); });
    for (const char* name : {"user.hive", "user.hive.log", "user.hive.lock"}) {
        SCOPED_TRACE(name);
        platform::FreshRoot fresh;
        told.clear();
        const fs::path registry = fresh.path() / "registry";
        fs::create_directories(registry);
        ::chmod(registry.c_str(), 0700);
        const fs::path at = registry / name;
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        EXPECT_FALSE(platform::RegistryStore::instance()
                         .queryValue(platform::RegistryHive::CurrentUser, u"K", u"v")
                         .has_value());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(at.string() + ": not a regular file"), std::string::npos) << told[0];
    }
    platform::setRegistryReportSink(nullptr);
}

}  // namespace
