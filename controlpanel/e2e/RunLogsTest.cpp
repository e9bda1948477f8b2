// What a run leaves under its root for the user to read: the output of each program it starts kept
// to the bound of every log there, and the picture of the window named only once there is one.
#include "RunProgramFixture.h"

namespace e2e {
namespace {

// Each program the run starts that prints more than a log's bound (a stand-in for it) keeps its
// output to the bound: the older part in <log>.1 in place of the one a run before left, its last
// line in <log>, there already when the run points to the log. zt-kernel's stand-in is in a copy
// of the run's build; Xvfb's and x11vnc's come first on the PATH. Xvfb's leaves a program of its
// own that holds its output (as its keyboard compiler may): the run does not wait for that one.
TEST_F(RunProgramTest, EachProgramsOutputKeepsToTheBoundOfTheLogs) {
    constexpr std::uintmax_t kBound = 16u << 20;
    const std::string overBound = "head -c 13000000 /dev/urandom | base64 >&2\n";
    const std::string storesPassword = "if [ \"$1\" = -storepasswd ]; then echo key > \"$2\"; exit 0; fi\n";
    struct tCase {
        std::string log, program, body;
        bool inBuild;      // a stand-in in the build, else on the PATH
        std::string said;  // what the run says once the program has ended, before the log's path
        int code;          // of a run that ends by itself; 0: one stopped after its panel started
    } cases[] = {
        {"zt-kernel.out", "zt-kernel", overBound + "echo the last line\nexit 1\n", true, "the last line", 1},
        {"xvfb.log", "Xvfb",
         "sleep 600 & echo $! > \"$ZT_PLATFORM_ROOT/held\"\n" + overBound +
             "echo 'Fatal server error:' >&2\necho the last line >&2\nexit 1\n",
         false,
         "run: the virtual display (Xvfb) did not start: Fatal server error: the last line (its output: ", 1},
        {"x11vnc.log", "x11vnc", storesPassword + overBound + "echo the last line >&2\nexit 1\n", false,
         "run: the VNC server did not start; see ", 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.log);
        platform::FreshRoot root;
        std::string program = ZT_RUN_PROGRAM, path;
        if (c.inBuild) {
            const std::filesystem::path build = root.path() / "build";
            std::filesystem::create_directories(build / "run");
            program = (build / "run" / "zt-run").string();
            std::filesystem::copy_file(ZT_RUN_PROGRAM, program);
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
            standIns(build / "host", {{c.program, c.body}});
        } else {
            path = standIns(root.path() / "bin", {{c.program, c.body}}) + " ";
        }
        const std::filesystem::path log = root.path() / "log";
        makePrivateFolder(log);
        std::ofstream(log / (c.log + ".1")) << "a run before\n";

        const std::filesystem::path output = root.path() / "run.out";
        const pid_t run = startJob("exec >" + inQuotes(output.string()) + " 2>&1; " + path + "exec " + inQuotes(program));
        ASSERT_GT(run, 0);
        EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(c.said) != std::string::npos; }, kLoadedMachine))
            << contentsOf(output).substr(0, 2000);
        const std::string out = contentsOf(log / c.log);
        if (c.code == 0) {
            EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt1cpl on") != std::string::npos; },
                                  kLoadedMachine))
                << contentsOf(output);
            ::kill(run, SIGTERM);
        }
        const int code = waitForExit(run, kLoadedMachine);
        if (code == -1) ::kill(-run, SIGKILL);
        EXPECT_EQ(code, c.code);
        if (const std::string held = contentsOf(root.path() / "held"); !held.empty()) ::kill(std::stoi(held), SIGKILL);
        const std::string older = contentsOf(log / (c.log + ".1"));
        EXPECT_LE(out.size(), kBound);
        EXPECT_LE(older.size(), kBound);
        EXPECT_GT(older.size(), kBound / 2) << "the older part is not this run's";
        const std::string last = "the last line\n";
        EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0)
            << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
        EXPECT_EQ(leftBehind(root.path().string()), "");
    }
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
