// What a test starts ends with the test program however that ends: killed at its time-out, stopped
// by Ctrl+C or a kill, where no destructor runs.
#include "TiedSpawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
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
    tChildStart start = startOf({"sh", "-c", "echo \"$ZT_WORD\"; pwd"}, {"ZT_WORD=said"},
                                {{1, out, O_WRONLY | O_CREAT | O_TRUNC}});
    start.folder = "/";
    ASSERT_EQ(platform::testing::spawnTied(start, &pid), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::string said, where;
    std::getline(in, said);
    std::getline(in, where);
    EXPECT_EQ(said, "said");
    EXPECT_EQ(where, "/");
    ::unlink(out.c_str());
}

}  // namespace
