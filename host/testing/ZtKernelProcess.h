#pragma once
// zt-kernel as a child process of a test or a benchmark, on a platform root of its own: the
// root is made fresh (short, so that the socket's path fits), ZT_PLATFORM_ROOT points at it
// while the object lives, and the child and the root are gone when it ends.
//
// The child's standard error goes to a file; a sanitizer report found there when the child ends
// is written to the test's own standard error and kept (sanitizerReport), so that a report from
// the child is seen instead of dying with it.
#include "platform/HostSocket.h"
#include "platform/PlatformRoot.h"
#include "TiedSpawn.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace host::testing {

class ZtKernelProcess {
public:
    ZtKernelProcess() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-host.XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
        if (const char* before = std::getenv("ZT_PLATFORM_ROOT")) rootBefore_ = before;
        platform::setRootVariable(root_.c_str());
    }
    ~ZtKernelProcess() {
        stop(SIGTERM);
        if (rootBefore_.empty())
            platform::setRootVariable(nullptr);
        else
            platform::setRootVariable(rootBefore_.c_str());
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    ZtKernelProcess(const ZtKernelProcess&) = delete;
    ZtKernelProcess& operator=(const ZtKernelProcess&) = delete;

    // Starts the host with these options and waits (up to 10 s) for its socket. A host killed
    // before leaves its socket behind: it must not pass for the new one's, which would be taken
    // for serving (and stopped) before it has even set up its signals.
    bool start(const std::vector<std::string>& options = {}) {
        std::error_code ignored;
        std::filesystem::remove(platform::wire::hostSocketPath(), ignored);
        std::vector<std::string> limited;
        if (descriptorLimit_ > 0) limited = {"prlimit", "--nofile=" + std::to_string(descriptorLimit_), "--"};
        if (root_.empty() || !spawn(options, outputPath(), errorPath(), &pid_, limited)) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat st{};
        while (::stat(platform::wire::hostSocketPath().c_str(), &st) != 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Runs zt-kernel once more with these arguments (a control command, a second start) and
    // returns its exit code, or -1 when it did not exit normally. One still running after
    // 20 s (a second host that serves when it should have refused) is killed. What it wrote on
    // its standard error goes to errorOutput, and on its standard output to output, when given.
    static int run(const std::vector<std::string>& arguments, std::string* errorOutput = nullptr,
                   std::string* output = nullptr) {
        std::string path = (std::filesystem::temp_directory_path() / "zt-kernel-run.XXXXXX").string();
        char* pattern = path.data();
        const int fd = ::mkstemp(pattern);
        if (fd < 0) return -1;
        ::close(fd);
        const std::string outPath = path + ".out";
        pid_t pid = 0;
        int status = 0;
        const bool spawned = spawn(arguments, outPath, pattern, &pid);
        if (spawned) status = reap(pid, std::chrono::seconds(20));
        if (errorOutput) *errorOutput = fileText(pattern);
        if (output) *output = fileText(outPath);
        passOnSanitizerReport(pattern, pid);
        ::unlink(pattern);
        ::unlink(outPath.c_str());
        if (!spawned) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Sends the signal to the running host and reaps it; returns its wait status. A host that has
    // not ended a minute later is killed, so a host stuck on its way out fails a test instead of
    // hanging the suite.
    int stop(int signal) {
        if (pid_ <= 0) return 0;
        ::kill(pid_, signal);
        const int status = reap(pid_, std::chrono::seconds(60));
        sanitizerReport_ += passOnSanitizerReport(errorPath(), pid_);
        pid_ = 0;
        return status;
    }
    // Stops the host with SIGTERM: empty when it ended by itself with code 0 and no sanitizer
    // reported on it while this object lived, else what went wrong (for a test to expect empty),
    // with what the host wrote on its standard error, which goes with its root.
    std::string stopCleanly() {
        const int status = stop(SIGTERM);
        std::string problems;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            problems = "zt-kernel did not end by itself with code 0 on its stop signal (wait status " +
                       std::to_string(status) + "); its standard error:\n" + errorOutput();
        return problems + sanitizerReport_;
    }
    // What sanitizers reported on the child's standard error, each time a started child ended;
    // empty when nothing was reported.
    const std::string& sanitizerReport() const { return sanitizerReport_; }

    // What the started host has written on its standard error and its standard output so far.
    std::string errorOutput() const { return fileText(errorPath()); }
    std::string output() const { return fileText(outputPath()); }
    // What the started host has written in its log so far.
    std::string logText() const { return fileText(root_ + "/log/zt-kernel.log"); }

    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The host started next runs with at most this many descriptors (0: as many as this process).
    void limitDescriptors(int limit) { descriptorLimit_ = limit; }

    pid_t pid() const { return pid_; }
    const std::string& root() const { return root_; }
    static std::string socketPath() { return platform::wire::hostSocketPath(); }

private:
    std::string errorPath() const { return root_ + "/zt-kernel.stderr"; }
    std::string outputPath() const { return root_ + "/zt-kernel.stdout"; }

    // The wait status of the child once it ended, killing it when it has not within bound.
    static int reap(pid_t pid, std::chrono::seconds bound) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status;
    }

    // The child's standard error when it holds a sanitizer report, also written to ours.
    static std::string passOnSanitizerReport(const std::string& path, pid_t pid) {
        std::string report = fileText(path);
        if (report.find("Sanitizer") == std::string::npos && report.find("runtime error:") == std::string::npos)
            return {};
        std::fprintf(stderr, "---- zt-kernel (pid %d) standard error:\n%s---- end of zt-kernel's standard error\n",
                     static_cast<int>(pid), report.c_str());
        std::fflush(stderr);
        return report;
    }

    // Started tied to the calling thread (TiedSpawn.h): a test starts its host from its main
    // thread, so the host ends with the test program however that ends.
    // A limit is set by the program named before the host (prefix), which then becomes the host.
    static bool spawn(const std::vector<std::string>& arguments, const std::string& outputPath,
                      const std::string& errorPath, pid_t* pid, const std::vector<std::string>& prefix = {}) {
        platform::testing::tChildStart start;
        start.arguments = prefix;
        start.arguments.push_back(ZT_KERNEL_PROGRAM);
        start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
        start.files = {{1, outputPath, flags}, {2, errorPath, flags}};
        return platform::testing::spawnTied(start, pid) == 0;
    }

    std::string root_;
    std::string rootBefore_;  // set again when the object goes
    std::string sanitizerReport_;
    pid_t pid_ = 0;
    int descriptorLimit_ = 0;
};

}  // namespace host::testing
