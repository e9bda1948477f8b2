// What a run leaves under its root for the user to read: zt-kernel's output kept to the bound of
// every log there, and the picture of the window named only once there is one.
#include "RunProgramFixture.h"

namespace e2e {
namespace {

// A zt-kernel that prints more than a log's bound before it ends (a stand-in, in a copy of the
// run's build): its output keeps to the bound, the older part in zt-kernel.out.1 in place of the
// one a run before left, its last line in zt-kernel.out.
TEST_F(RunProgramTest, ZtKernelsOutputKeepsToTheBoundOfTheLogs) {
    constexpr std::uintmax_t kBound = 16u << 20;
    platform::FreshRoot root;
    const std::filesystem::path build = root.path() / "build";
    std::filesystem::create_directories(build / "run");
    const std::filesystem::path program = build / "run" / "zt-run";
    std::filesystem::copy_file(ZT_RUN_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    standIns(build / "host", {{"zt-kernel", "head -c 13000000 /dev/urandom | base64\necho the last line\nexit 1\n"}});
    const std::filesystem::path log = root.path() / "log";
    makePrivateFolder(log);
    std::ofstream(log / "zt-kernel.out.1") << "a run before\n";

    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startJob("exec >" + inQuotes(output.string()) + " 2>&1; exec " + inQuotes(program.string()));
    ASSERT_GT(run, 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) ::kill(-run, SIGKILL);
    EXPECT_EQ(code, 1);
    const std::string out = contentsOf(log / "zt-kernel.out"), older = contentsOf(log / "zt-kernel.out.1");
    EXPECT_LE(out.size(), kBound);
    EXPECT_LE(older.size(), kBound);
    EXPECT_GT(older.size(), kBound / 2) << "the older part is not this run's";
    const std::string last = "the last line\n";
    EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0)
        << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// The path of the window's picture is given once the picture is there: where the panel cannot
// write it (a folder in its place), only the panel's own word of that is said, once.
TEST_F(RunProgramTest, ARunGivesThePathOfAPictureOnlyOnceItIsThere) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "a picture written" : "a folder in the picture's place");
        platform::FreshRoot root;
        const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
        if (!writable) makePrivateFolder(picturePath);
        const std::filesystem::path output = root.path() / "run.out";
        const pid_t run = startRun("", output);
        ASSERT_GT(run, 0);
        const std::string told = "run: a picture of its window, refreshed on every change: " + picturePath.string() + "\n";
        const std::string refused = "presenter: cannot write the picture " + picturePath.string() + ": ";
        EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(writable ? told : refused) != std::string::npos; },
                              kLoadedMachine))
            << contentsOf(output);
        if (writable) {
            EXPECT_TRUE(isRegularFile(picturePath));
        }
        EXPECT_EQ(endRun(run), 0);
        const std::string said = contentsOf(output);
        const std::size_t first = said.find(writable ? told : refused);
        EXPECT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(writable ? told : refused, first + 1), std::string::npos) << said;
        if (!writable) {
            EXPECT_EQ(said.find("run: a picture of its window"), std::string::npos) << said;
        }
        EXPECT_EQ(leftBehind(root.path().string()), "");
    }
}

}  // namespace
}  // namespace e2e
