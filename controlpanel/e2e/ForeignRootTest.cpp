// A platform root, or a folder in it, that another user made or can write to, as anyone can make
// a folder first where a root is looked for: zt-kernel, its `ctl` and zt1cpl each say in one line
// which folder it is and end with exit code 1, writing nothing there. No display is needed: the
// programs end before they would show anything.
#include "platform/FreshRoot.h"
#include "TiedSpawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Every entry under the folder with what a write would change: owner, mode, size, times.
std::vector<std::string> snapshot(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st{};
        ::lstat(entry.path().c_str(), &st);
        std::ostringstream line;
        line << entry.path().string() << " uid " << st.st_uid << " mode " << std::oct << st.st_mode << std::dec
             << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
        entries.push_back(line.str());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Runs the program on that root with no display, its standard output and error together in
// outputPath; the exit code, or -1 when it did not end by itself within 15 s (it is killed).
int runOn(const std::string& root, const std::vector<std::string>& command, const std::string& outputPath) {
    std::vector<std::string> variables{"ZT_PLATFORM_ROOT=" + root};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "ZT_PRESENT", 10) != 0 &&
            std::strncmp(*e, "ZT_PLATFORM_ROOT=", 17) != 0)
            variables.push_back(*e);
    platform::testing::tChildStart start;
    start.arguments = command;
    start.environment = std::move(variables);
    start.files = {{0, "/dev/null", O_RDONLY}, {1, outputPath, O_WRONLY | O_CREAT | O_TRUNC}, {2, {}, 0, 1}};
    pid_t pid = 0;
    const int error = platform::testing::spawnTied(start, &pid);
    if (error != 0) return -2;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(ForeignRootTest, NoProgramUsesAFolderOfTheRootThatAnotherUserOwnsOrCanWriteTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    struct Layout {
        const char* name;
        std::function<void(const fs::path& root)> make;
        const char* refused;  // the folder named, under the root ("" the root itself)
        const char* why;
    };
    auto foreign = [](const fs::path& folder) {
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        ::chown(folder.c_str(), kNobody, kNobody);
    };
    const Layout layouts[] = {
        {"a root another user made, its folders open to all",
         [&](const fs::path& root) {
             for (const char* folder : {"", "registry", "run", "log"}) foreign(root / folder);
         },
         "", "belongs to another user"},
        {"registry/ of another user", [&](const fs::path& root) { foreign(root / "registry"); }, "registry",
         "belongs to another user"},
        {"run/mutex/ of another user",
         [&](const fs::path& root) {
             fs::create_directories(root / "run");
             ::chmod((root / "run").c_str(), 0700);
             foreign(root / "run" / "mutex");
         },
         "run/mutex", "belongs to another user"},
        {"registry/ a link to a folder of this user",
         [&](const fs::path& root) {
             fs::create_directories(root / "elsewhere");
             fs::create_directory_symlink(root / "elsewhere", root / "registry");
         },
         "registry", "a link, not a folder"},
        {"log/ of this user, open to all",
         [&](const fs::path& root) {
             fs::create_directories(root / "log");
             ::chmod((root / "log").c_str(), 0777);
         },
         "log", "can be written by other users"},
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> programs = {
        {"zt-kernel", {ZT_KERNEL_PROGRAM}},
        {"zt-kernel", {ZT_KERNEL_PROGRAM, "ctl", "list"}},
        {"zt1cpl", {ZT1CPL_PROGRAM}},
    };
    platform::FreshRoot fresh;
    for (const Layout& layout : layouts) {
        for (const auto& [name, command] : programs) {
            SCOPED_TRACE(std::string(layout.name) + ": " + command.back());
            const fs::path root = fresh.path() / "root";
            fs::remove_all(root);
            fs::create_directories(root);
            ::chmod(root.c_str(), 0700);
            layout.make(root);
            const auto before = snapshot(root);
            const std::string output = (fresh.path() / "output").string();
            EXPECT_EQ(runOn(root.string(), command, output), 1);
            const fs::path refused = *layout.refused ? root / layout.refused : root;
            EXPECT_EQ(contentsOf(output), std::string(name) + ": " + refused.string() + ": " + layout.why + "\n");
            EXPECT_EQ(snapshot(root), before);
        }
    }
}

// The folders above the root, up to /, as anyone could find them: one that another user owns or
// can write to (not sticky) lets that user rename the root away and put a folder of their own in
// its place while a program starts, and a link in such a folder leads wherever that user wants.
// Every program and the run name it and end with exit code 1, making nothing below it.
TEST(ForeignRootTest, NoProgramUsesARootWhoseParentAnotherUserOwnsOrCanWriteTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
    struct Layout {
        const char* name;
        std::function<void(const fs::path& base)> make;  // the root is base/p/zt
        const char* refused;  // the folder named, from base
        const char* why;
    };
    const Layout layouts[] = {
        {"a parent of another user's",
         [](const fs::path& b) {
             fs::create_directories(b / "p" / "zt");
             ::chmod((b / "p" / "zt").c_str(), 0700);
             ::chown((b / "p").c_str(), kNobody, kNobody);
         },
         "/p", "belongs to another user"},
        {"a parent open to all, not sticky",
         [](const fs::path& b) {
             fs::create_directories(b / "p" / "zt");
             ::chmod((b / "p" / "zt").c_str(), 0700);
             ::chmod((b / "p").c_str(), 0777);
         },
         "/p", "can be written by other users"},
        {"no root yet, below a folder open to its group",
         [](const fs::path& b) { ::chmod(b.c_str(), 0775); }, "", "can be written by other users"},
        // The other user could point the link elsewhere once the root is taken.
        {"a link in a folder of another user's, to a folder of this user's",
         [](const fs::path& b) {
             const fs::path mine = b.parent_path() / "mine";
             fs::create_directories(mine / "zt");
             ::chmod((mine / "zt").c_str(), 0700);
             fs::create_directory_symlink(mine, b / "p");
             ::lchown((b / "p").c_str(), kNobody, kNobody);
             ::chown(b.c_str(), kNobody, kNobody);
         },
         "", "belongs to another user"},
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> programs = {
        {"zt-kernel", {ZT_KERNEL_PROGRAM}},
        {"zt-kernel", {ZT_KERNEL_PROGRAM, "ctl", "list"}},
        {"zt1cpl", {ZT1CPL_PROGRAM}},
        {"run", {ZT_RUN_PROGRAM}},
    };
    platform::FreshRoot fresh;
    for (const Layout& layout : layouts) {
        for (const auto& [name, command] : programs) {
            SCOPED_TRACE(std::string(layout.name) + ": " + name + " " + command.back());
            const fs::path base = fresh.path() / "base";
            fs::remove_all(base);
            fs::create_directories(base);
            ::chmod(base.c_str(), 0755);
            layout.make(base);
            const auto before = snapshot(base);
            const std::string output = (fresh.path() / "output").string();
            EXPECT_EQ(runOn((base / "p" / "zt").string(), command, output), 1);
            EXPECT_EQ(contentsOf(output), std::string(name) + ": " + base.string() + layout.refused + ": " + layout.why + "\n");
            EXPECT_EQ(snapshot(base), before);
        }
    }
}

// The trial as another user plays it: the root's parent is theirs, and they swap the root for a
// folder of their own, whose log and registry are links to files of this user's, again and
// again while zt-kernel starts. Every start is refused before anything is written, wherever the
// swap stands.
TEST(ForeignRootTest, ARootSwappedByAnotherUserDuringTheStartIsRefusedEveryTime) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    platform::FreshRoot fresh;
    const fs::path parent = fresh.path() / "shared";
    const fs::path root = parent / "zt";
    const fs::path victim = fresh.path() / "victim";
    std::ofstream(victim) << "this user's";
    fs::create_directories(root);
    ::chmod(root.c_str(), 0700);
    ::chmod(parent.c_str(), 0755);
    ::chown(parent.c_str(), kNobody, kNobody);
    // The other user's folder: every file a start would write is a link to the victim.
    const fs::path theirs = parent / "theirs";
    for (const char* folder : {"log", "registry", "run"}) fs::create_directories(theirs / folder);
    for (const char* file : {"log/zt-kernel.log", "registry/machine.hive", "registry/machine.hive.lock",
                             "registry/machine.hive.log", "run/zt-kernel.lock"})
        fs::create_symlink(victim, theirs / file);
    ::lchown(theirs.c_str(), kNobody, kNobody);
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) ::lchown(entry.path().c_str(), kNobody, kNobody);
    const auto theirsBefore = snapshot(theirs);

    const pid_t swapper = ::fork();
    if (swapper == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
        const fs::path aside = parent / "aside";
        for (;;) {
            ::rename(root.c_str(), aside.c_str());
            ::rename(theirs.c_str(), root.c_str());
            ::usleep(200);
            ::rename(root.c_str(), theirs.c_str());
            ::rename(aside.c_str(), root.c_str());
            ::usleep(200);
        }
    }
    int refused = 0;
    for (int start = 0; start < 20; ++start) {
        const std::string output = (fresh.path() / "output").string();
        const int code = runOn(root.string(), {ZT_KERNEL_PROGRAM}, output);
        refused += code == 1 && contentsOf(output) == "zt-kernel: " + parent.string() + ": belongs to another user\n";
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(refused, 20);
    EXPECT_EQ(contentsOf(victim.string()), "this user's");
    if (fs::exists(parent / "aside")) {
        // Stopped between its two renames: the swap is put back as it was.
        if (fs::exists(root)) fs::rename(root, theirs);
        fs::rename(parent / "aside", root);
    }
    EXPECT_EQ(snapshot(theirs), theirsBefore);
}

}  // namespace
}  // namespace e2e
