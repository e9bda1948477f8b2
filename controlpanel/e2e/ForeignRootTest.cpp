// A platform root, or a folder in it, that another user made or can write to, as anyone can make
// a folder first where a root is looked for: zt-kernel, its `ctl` and zt1cpl each say in one line
// which folder it is and end with exit code 1, writing nothing there. No display is needed: the
// programs end before they would show anything.
#include "platform/FreshRoot.h"
#include "platform/Spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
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
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = command;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const platform::SpawnAttributes attributes;
    const int error = posix_spawn(&pid, argv[0], &actions, attributes.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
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

}  // namespace
}  // namespace e2e
