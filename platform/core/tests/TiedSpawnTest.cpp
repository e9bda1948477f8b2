// What a test starts ends with the test program however that ends: killed at its time-out, stopped
// by Ctrl+C or a kill, where no destructor runs.
#include "TiedSpawn.h"
#include "platform/TiedStart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using platform::testing::tChildFile;
using platform::testing::tChildStart;

tChildStart startOf(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                    std::vector<tChildFile> files = {}) {
    tChildStart start;
    start.arguments = std::move(arguments);
    start.environment = std::move(environment);
    start.files = std::move(files);
    return start;
}

// Whether the process runs: a zombie, ended and waiting to be reaped, does not.
bool runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

TEST(TiedSpawnTest, AProgramStartedThroughItEndsWithTheTestProgramHoweverThatEnds) {
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal));
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            ::close(told[0]);
            pid_t child = 0;
            if (platform::testing::spawnTied(startOf({"sleep", "30"}), &child) != 0) child = 0;
            [[maybe_unused]] const ssize_t n = ::write(told[1], &child, sizeof child);
            for (;;) ::pause();
        }
        ::close(told[1]);
        pid_t child = 0;
        const ssize_t n = ::read(told[0], &child, sizeof child);
        ::close(told[0]);
        ::kill(program, signal);
        ::waitpid(program, nullptr, 0);
        ASSERT_EQ(n, static_cast<ssize_t>(sizeof child));
        ASSERT_GT(child, 0) << "sleep did not start";
        bool ended = false;
        for (int i = 0; i < 200 && !(ended = !runs(child)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended) ::kill(child, SIGKILL);
        EXPECT_TRUE(ended) << "what a killed test program started stays up";
    }
}

TEST(TiedSpawnTest, AProgramThatCannotStartIsAnErrorAndTheFilesItGetsAreInPlace) {
    pid_t pid = 0;
    EXPECT_EQ(platform::testing::spawnTied(startOf({"zt-no-such-program"}), &pid), ENOENT);
    EXPECT_EQ(platform::testing::spawnTied(startOf({"true"}, {}, {{1, "/no/such/folder/out", O_WRONLY | O_CREAT}}), &pid),
              ENOENT);

    // Its environment, its files and its folder are the ones given.
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string out = folder + "/tied-spawn.out";
    // Standard error to the same file as the output, after it.
    tChildStart start = startOf({"sh", "-c", "echo \"$ZT_WORD\"; pwd; echo also >&2"}, {"ZT_WORD=said"},
                                {{1, out, O_WRONLY | O_CREAT | O_TRUNC}, {2, {}, 0, 1}});
    start.folder = "/";
    ASSERT_EQ(platform::testing::spawnTied(start, &pid), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::string said, where, also;
    std::getline(in, said);
    std::getline(in, where);
    std::getline(in, also);
    EXPECT_EQ(said, "said");
    EXPECT_EQ(where, "/");
    EXPECT_EQ(also, "also");
    ::unlink(out.c_str());
}

}  // namespace

namespace {

// What the program found at each of its descriptors: the files' paths, one a line.
std::string linksSeenBy(const std::vector<tChildFile>& files, const std::vector<int>& numbers, pid_t* pid, int* failure) {
    std::string command = "readlink";
    for (const int n : numbers) command += " /proc/$$/fd/" + std::to_string(n);
    const std::string out = std::filesystem::temp_directory_path().string() + "/links.out";
    std::vector<tChildFile> all = files;
    all.push_back({1, out, O_WRONLY | O_CREAT | O_TRUNC});
    // exec: readlink is the process whose descriptors are read.
    *failure = platform::testing::spawnTied(startOf({"sh", "-c", "exec " + command}, {}, all), pid);
    if (*failure != 0) return {};
    ::waitpid(*pid, nullptr, 0);
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Two descriptors given each at the other's number: each file is where it was asked, not one file
// at both.
TEST(TiedSpawnTest, DescriptorsSwappedInPlaceEachReachTheirTarget) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const int a = ::open((folder / "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int b = ::open((folder / "b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    pid_t pid = 0;
    int failure = 0;
    const std::string seen = linksSeenBy({{a, {}, 0, b}, {b, {}, 0, a}}, {a, b}, &pid, &failure);
    ::close(a);
    ::close(b);
    ASSERT_EQ(failure, 0) << ::strerror(failure);
    EXPECT_EQ(seen, (folder / "b").string() + "\n" + (folder / "a").string() + "\n");
}

// A process whose limit of descriptors is low starts programs all the same while it has room for
// what they get; with none, the error is the limit's.
TEST(TiedSpawnTest, AProgramStartsUnderALowDescriptorLimitOrTheLimitIsTold) {
    struct tCase {
        rlim_t limit;
        int expected;
    } cases[] = {{24, 0}, {32, 0}, {64, 0}, {3, EMFILE}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.limit);
        // In a process of its own, whose limit is lowered and whose descriptors above the standard
        // three are closed, as a program started under `ulimit -n` has them.
        const pid_t tester = ::fork();
        ASSERT_GE(tester, 0);
        if (tester == 0) {
            ::close_range(3, ~0U, 0);
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(100);
            pid_t pid = 0;
            const int failure =
                platform::testing::spawnTied(startOf({"/bin/true"}, {"PATH=/bin"}, {{0, "/dev/null", O_RDONLY}}), &pid);
            if (failure == 0) ::waitpid(pid, nullptr, 0);
            ::_exit(failure);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(tester, &status, 0), tester);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.expected) << ::strerror(WEXITSTATUS(status));
    }
}

// The signal follows the thread that started the program: a new process whose starting thread
// ended before it asked for the signal would never get it, and must not start the program.
TEST(TiedSpawnTest, ANewProcessWhoseStartingThreadEndedFirstIsNotTied) {
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "the starting thread ended" : "the starting thread lives");
        int go[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        const pid_t process = ::getpid();
        std::promise<pid_t> forked;
        std::atomic<bool> release{false};
        std::thread starter([&] {
            const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                char c;
                [[maybe_unused]] const ssize_t n = ::read(go[0], &c, 1);
                ::_exit(platform::DETAIL::tieToStarter(SIGKILL, process, thread) ? 0 : 1);
            }
            forked.set_value(child);
            while (!ended && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        const pid_t child = forked.get_future().get();
        if (ended) starter.join();
        ::close(go[0]);
        ::close(go[1]);  // the new process goes on
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        release = true;
        if (!ended) starter.join();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), ended ? 1 : 0);
    }
}
