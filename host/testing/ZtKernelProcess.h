#pragma once
// zt-kernel as a child process of a test or a benchmark, on a platform root of its own: the
// root is made fresh (short, so that the socket's path fits), ZT_PLATFORM_ROOT points at it
// while the object lives, and the child and the root are gone when it ends.
#include "platform/HostSocket.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::host::testing {

class ZtKernelProcess {
public:
    ZtKernelProcess() {
        char pattern[] = "/tmp/zt-host.XXXXXX";
        if (::mkdtemp(pattern)) root_ = pattern;
        ::setenv("ZT_PLATFORM_ROOT", root_.c_str(), 1);
    }
    ~ZtKernelProcess() {
        stop(SIGTERM);
        ::unsetenv("ZT_PLATFORM_ROOT");
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    ZtKernelProcess(const ZtKernelProcess&) = delete;
    ZtKernelProcess& operator=(const ZtKernelProcess&) = delete;

    // Starts the host with these options and waits (up to 10 s) for its socket.
    bool start(const std::vector<std::string>& options = {}) {
        if (root_.empty() || !spawn(options, &pid_)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st{};
        while (::stat(wire::hostSocketPath().c_str(), &st) != 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs zt-kernel once more with these arguments (a control command, a second start) and
    // returns its exit code, or -1 when it did not exit normally.
    static int run(const std::vector<std::string>& arguments) {
        pid_t pid = 0;
        if (!spawn(arguments, &pid)) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Sends the signal to the running host and reaps it; returns its wait status. A host that has
    // not ended a minute later is killed, so a host stuck on its way out fails a test instead of
    // hanging the suite.
    int stop(int signal) {
        if (pid_ <= 0) return 0;
        ::kill(pid_, signal);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = 0;
        return status;
    }

    pid_t pid() const { return pid_; }
    const std::string& root() const { return root_; }
    static std::string socketPath() { return wire::hostSocketPath(); }

private:
    static bool spawn(const std::vector<std::string>& arguments, pid_t* pid) {
        std::vector<std::string> copy = arguments;
        std::vector<char*> argv{const_cast<char*>(ZT_KERNEL_PROGRAM)};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int error = posix_spawn(pid, ZT_KERNEL_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return error == 0;
    }

    std::string root_;
    pid_t pid_ = 0;
};

}  // namespace platform::host::testing
