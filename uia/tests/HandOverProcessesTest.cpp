// The second-instance hand-over between two real processes on one desktop: the second finds the
// first's hand-over window, sends its document, restores and activates the first's main window,
// and ends (handover/HandOverInstance.cpp is the program).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class Instance {
public:
    Instance(const std::vector<std::string>& env, const std::string& file) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // The test's variables first: the first of a name is the one a program reads, so a
        // platform root set around the test does not take the instances away from the test's own.
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        for (char** e = environ; *e; ++e) envp.push_back(*e);
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(HANDOVER_INSTANCE)};
        if (!file.empty()) argv.push_back(const_cast<char*>(file.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&mPid, HANDOVER_INSTANCE, &actions, nullptr, argv.data(), envp.data()) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        mOut = fds[0];
    }
    ~Instance() {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
            wait();
        }
        ::close(mOut);
    }
    // The next line it printed, or empty after ten seconds.
    std::string line() {
        std::string out;
        char c;
        pollfd p{mOut, POLLIN, 0};
        while (::poll(&p, 1, 10000) == 1 && ::read(mOut, &c, 1) == 1 && c != '\n') out.push_back(c);
        return out;
    }
    int wait() {
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t mPid = -1;
    int mOut = -1;
};

// The instances' platform root, made in the temporary folder. It goes with everything in it,
// however the test ends, once the desktop's broker has: the broker outlives the instances, and
// one still running, or started again by an instance that is ending, makes its folder again.
// Made before the instances, it goes after them.
class DesktopRoot {
public:
    DesktopRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-ho.XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~DesktopRoot() {
        if (path_.empty()) return;
        stopBroker();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    DesktopRoot(const DesktopRoot&) = delete;
    DesktopRoot& operator=(const DesktopRoot&) = delete;
    const std::string& path() const { return path_; }

private:
    // The broker holds its lock for as long as it runs: it has ended once the lock can be taken.
    void stopBroker() const {
        const int lock = ::open((path_ + "/run/desktop.lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (lock < 0) return;
        int broker = 0;
        std::ifstream(path_ + "/run/desktop.lock") >> broker;
        if (broker > 0) ::kill(broker, SIGTERM);
        for (int i = 0; i < 1000 && ::flock(lock, LOCK_EX | LOCK_NB) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(lock);
    }

    std::string path_;
};

}  // namespace

TEST(HandOverProcessesTest, TheSecondInstanceHandsItsDocumentToTheFirstAndRaisesIt) {
    const DesktopRoot desktop;
    const std::string& root = desktop.path();
    std::ofstream(root + "/Song.wav") << "x";
    const std::vector<std::string> env{"ZT_PLATFORM_ROOT=" + root, "ZT_DESKTOP=1"};
    std::string file = root + "\\Song.wav";
    for (char& c : file)
        if (c == '/') c = '\\';

    Instance first(env, "");
    ASSERT_EQ(first.line(), "running");
    Instance second(env, file);
    EXPECT_EQ(second.wait(), 10);
    EXPECT_EQ(first.line(), "opened Song.wav");
    EXPECT_EQ(first.line(), "restored");
    EXPECT_EQ(first.line(), "activated");
}

TEST(HandOverProcessesTest, TheTrayIconComesBackWhenTheDesktopsShellRestarts) {
    const DesktopRoot desktop;
    const std::string& root = desktop.path();
    const std::vector<std::string> env{"ZT_PLATFORM_ROOT=" + root, "ZT_DESKTOP=1"};
    // What another process of the desktop sees in the notification area.
    auto icons = [&] {
        Instance lister(env, "--tray");
        std::vector<std::string> seen;
        for (std::string l = lister.line(); !l.empty() && l != "end"; l = lister.line()) seen.push_back(l);
        lister.wait();
        return seen;
    };
    const std::vector<std::string> shown{"icon Test Panel"};
    auto showsAgain = [&] {
        for (int i = 0; i < 100; ++i) {
            if (icons() == shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };

    Instance first(env, "");
    ASSERT_EQ(first.line(), "running");
    EXPECT_EQ(icons(), shown);
    int broker = 0;
    std::ifstream(root + "/run/desktop.lock") >> broker;
    ASSERT_GT(broker, 0);
    ASSERT_EQ(::kill(broker, SIGKILL), 0);
    EXPECT_TRUE(showsAgain());
}
