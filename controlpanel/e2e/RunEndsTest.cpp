// How a run ends, each way a user ends it, and what it tells of its end: stopped (Ctrl+C, a kill,
// a hang-up, the panel ended), killed outright, its terminal closed, `make` killed under it, its
// zt-kernel killed and another started by hand, and a limit of descriptors too low to start it.
#include "RunProgramFixture.h"

namespace e2e {
namespace {

// However it ends, the run says what ended it, and how the panel ended, and leaves none of the
// files that were only for it: the display's key, the live view's password (both forms) and its
// port. Its logs stay. A signal a process sent is told with its sender (here the test's own
// process), in the run's output and, for the panel, in its log too.
TEST_F(RunProgramTest, AStoppedRunTellsWhatEndedItAndLeavesNoProcessBehind) {
    enum class eTo { Job, Run, Panel };
    const std::string test = "from process " + std::to_string(::getpid()) + " (";
    struct Case {
        const char* name;
        bool ownDisplay;  // the run starts a virtual display
        int signal;
        eTo to;           // the terminal's signal to its job, or a signal to the run or the panel alone
        int code;         // the run's exit status
        std::string told;      // what the run says of its end
        std::string panelLog;  // what the panel's log says (empty: nothing asked)
    } cases[] = {
        {"Ctrl+C without a display", true, SIGINT, eTo::Job, 0, "run: stopped by SIGINT", ""},
        {"Ctrl+C on the user's display", false, SIGINT, eTo::Job, 0, "run: stopped by SIGINT", ""},
        {"the run terminated", true, SIGTERM, eTo::Run, 0, "run: stopped by SIGTERM " + test, ""},
        {"the run quit (Ctrl+\\ or kill -QUIT)", true, SIGQUIT, eTo::Run, 0, "run: stopped by SIGQUIT " + test, ""},
        {"the run's terminal closed", true, SIGHUP, eTo::Run, 0, "run: stopped by SIGHUP " + test, ""},
        {"File > Exit in the panel (which a SIGTERM to it is)", true, SIGTERM, eTo::Panel, 0,
         "run: zt1cpl ended (status 0)", "zt1cpl: ending on SIGTERM " + test},
        {"the panel interrupted", true, SIGINT, eTo::Panel, 0, "run: zt1cpl ended (status 0)",
         "zt1cpl: ending on SIGINT " + test},
        {"the panel killed", true, SIGKILL, eTo::Panel, 128 + SIGKILL, "run: zt1cpl ended (signal SIGKILL)", ""},
    };
    const char* runOnly[] = {"xauthority", "vnc.password", "vnc.passwd", "x11vnc.out"};
    const tInfoBar connected = infoBarOf(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FreshRoot root;
        const std::filesystem::path output = root.path() / "run.out";
        const pid_t run = startRun(c.ownDisplay ? "" : server->name(), output);
        ASSERT_GT(run, 0);
        // Stopped once the panel shows the device: on the user's display, or in the picture the
        // run has the panel keep of its window on the virtual one (the menu bar above). A run
        // starts a display, zt-kernel and the panel, which a loaded machine takes long for.
        const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
        const bool shown = waitUntil([&] {
            if (!c.ownDisplay) return shows(connected);
            Pixels picture;
            if (!cpltest::readPng(picturePath, picture)) return false;
            const RECT& r = connected.rect;
            return crop(picture, r.left, r.top + menuBarHeight(), r.right, r.bottom + menuBarHeight()).pixels ==
                   connected.pixels.pixels;
        }, kLoadedMachine);
        EXPECT_TRUE(shown) << contentsOf(output);
        auto target = [&]() -> pid_t {
            if (c.to == eTo::Job) return -run;
            if (c.to == eTo::Run) return run;
            return processNamed(root.path().string(), "zt1cpl");
        };
        const pid_t to = shown ? target() : 0;
        EXPECT_TRUE(!shown || to != 0) << "no panel";
        if (to != 0) ::kill(to, c.signal);
        const int code = waitForExit(run, kLoadedMachine);
        if (code == -1) {  // still running: this case failed, the next one starts clean
            ADD_FAILURE() << "still running:\n" << commandsOf(processesOfRun(root.path().string()))
                          << "zt-kernel's output:\n" << contentsOf(root.path() / "log" / "zt-kernel.out")
                          << "the panel's log:\n" << contentsOf(root.path() / "log" / "zt1cpl.log");
            ::kill(-run, SIGKILL);
            ::waitpid(run, nullptr, 0);
        }
        const std::string said = contentsOf(output);
        EXPECT_EQ(code, c.code) << said;
        EXPECT_EQ(said.find("lost"), std::string::npos) << said;
        EXPECT_NE(said.find(c.told), std::string::npos) << said;
        // The panel's end, whatever ended it.
        EXPECT_NE(said.find("run: zt1cpl ended ("), std::string::npos) << said;
        const std::string panelLog = contentsOf(root.path() / "log" / "zt1cpl.log");
        if (!c.panelLog.empty()) {
            EXPECT_NE(panelLog.find(c.panelLog), std::string::npos) << panelLog;
        }
        for (const char* name : runOnly) EXPECT_FALSE(std::filesystem::exists(root.path() / "run" / name)) << name;
        EXPECT_TRUE(isRegularFile(root.path() / "log" / "zt-kernel.log"));
        // The desktop broker the panel started ends by itself a little after its last client.
        std::vector<pid_t> left;
        EXPECT_TRUE(waitUntil([&] { return (left = processesOfRun(root.path().string())).empty(); }))
            << "left behind:\n" << commandsOf(left);
        for (pid_t pid : left) ::kill(pid, SIGKILL);
    }
}

// A run killed outright (SIGKILL, which it cannot catch) takes what it started with it: the host,
// the virtual display, the VNC server and the panel end by themselves, so that the display's key
// and the VNC password it leaves open nothing; the next run on the root starts, and clears them.
TEST_F(RunProgramTest, AKilledRunsProgramsEndWithItAndTheNextRunStartsAndClearsWhatItLeft) {
    const bool vnc = installed("x11vnc");
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output);
    ASSERT_GT(run, 0);
    // Killed once the panel shows.
    EXPECT_TRUE(waitUntil([&] {
        return isRegularFile(root.path() / "run" / "zt1cpl.png") &&
               (!vnc || contentsOf(output).find("run: live view:") != std::string::npos);
    }, kLoadedMachine)) << contentsOf(output);
    std::vector<std::string> programs{"zt-kernel", "Xvfb", "zt1cpl"};
    if (vnc) programs.push_back("x11vnc");
    for (const std::string& name : programs) EXPECT_GT(processNamed(root.path().string(), name), 0) << name;
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    std::string running;
    EXPECT_TRUE(waitUntil([&] {
        running.clear();
        for (const std::string& name : programs)
            if (processNamed(root.path().string(), name) != 0) running += " " + name;
        return running.empty();
    }, kLoadedMachine)) << "still running after the run was killed:" << running;
    EXPECT_EQ(leftBehind(root.path().string()), "");

    // The next run, on the user's display, starts and removes the files the killed one left.
    const std::filesystem::path nextOutput = root.path() / "next.out";
    const pid_t next = startRun(server->name(), nextOutput);
    ASSERT_GT(next, 0);
    EXPECT_TRUE(waitUntil([&] { return shows(infoBarOf(true)); }, kLoadedMachine)) << contentsOf(nextOutput);
    for (const char* name : {"xauthority", "vnc.password", "vnc.passwd", "x11vnc.out"})
        EXPECT_FALSE(std::filesystem::exists(root.path() / "run" / name)) << name;
    EXPECT_EQ(endRun(next), 0) << contentsOf(nextOutput);
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// What the user kills under `make run` is make: killed outright, it takes the run with it, and the
// next `make run` starts. A run started by hand in the background of a shell that then exits
// (nohup) is no one's to end: it goes on.
TEST_F(RunProgramTest, ARunThatMakeStartedEndsWithMakeAndOneStartedByHandOutlivesItsShell) {
    platform::FreshRoot root;
    const std::string rootPath = root.path().string();
    const std::filesystem::path output = root.path() / "make.out";
    const pid_t make = startJob("exec make --no-print-directory -C " + inQuotes(ZT_SOURCE_DIR) +
                                " -o build run BUILD_DIR=" + inQuotes(ZT_BUILD_DIR) + " >" +
                                inQuotes(output.string()) + " 2>&1");
    ASSERT_GT(make, 0);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt1cpl on") != std::string::npos; },
                          kLoadedMachine)) << contentsOf(output);
    ::kill(make, SIGKILL);
    ::waitpid(make, nullptr, 0);
    EXPECT_EQ(leftBehind(rootPath), "") << contentsOf(output);
    EXPECT_NE(contentsOf(output).find("run: stopped by SIGTERM from process " + std::to_string(make)), std::string::npos)
        << contentsOf(output);

    const std::filesystem::path byHand = root.path() / "nohup.out";
    const pid_t shell = startJob("nohup " + inQuotes(ZT_RUN_PROGRAM) + " >" + inQuotes(byHand.string()) +
                                 " 2>&1 &");
    ASSERT_GT(shell, 0);
    EXPECT_EQ(waitForExit(shell, kLoadedMachine), 0);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(byHand).find("run: zt1cpl on") != std::string::npos; },
                          kLoadedMachine)) << contentsOf(byHand);
    const pid_t run = processNamed(rootPath, "zt-run");
    EXPECT_GT(run, 0) << "the run did not outlive its shell:\n" << contentsOf(byHand);
    if (run > 0) ::kill(run, SIGTERM);
    EXPECT_EQ(leftBehind(rootPath), "");
}

// Under a low limit of open descriptors (ulimit -n) the run starts while its programs fit in it,
// and where they do not, it says that the limit is too low and names it.
TEST_F(RunProgramTest, ARunUnderALowDescriptorLimitStartsOrNamesTheLimit) {
    struct tCase {
        int limit;
        const char* said;  // what the run says once it has started, or why not
        int code;
    } cases[] = {
        {64, "run: zt1cpl on", 0},
        {32, "run: zt1cpl on", 0},
        {16, "the limit of open descriptors, 16 (ulimit -n), is too low for the run", 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.limit);
        platform::FreshRoot root;
        const std::filesystem::path output = root.path() / "run.out";
        // The output opened first, as the shell that lowers its limit already has its own.
        const pid_t shell = startJob("exec >" + inQuotes(output.string()) + " 2>&1; ulimit -n " +
                                     std::to_string(c.limit) + " && exec " + inQuotes(ZT_RUN_PROGRAM));
        ASSERT_GT(shell, 0);
        EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(c.said) != std::string::npos; }, kLoadedMachine))
            << contentsOf(output);
        if (c.code == 0) ::kill(shell, SIGTERM);
        EXPECT_EQ(waitForExit(shell, kLoadedMachine), c.code) << contentsOf(output);
        EXPECT_EQ(leftBehind(root.path().string()), "");
    }
}

// `make run` in a terminal that closes (an ssh connection that drops, a terminal window closed):
// the terminal's hang-up goes to make, which does not pass it on; the run notices its terminal
// gone all the same and ends everything it started, and its lock on the root with it.
TEST_F(RunProgramTest, AClosedTerminalEndsTheRunThatMakeHolds) {
    if (!installed("make")) GTEST_SKIP() << "make is not installed";
    platform::FreshRoot root;
    const std::filesystem::path makefile = root.path() / "Makefile";
    std::ofstream(makefile) << ".PHONY: run\nrun:\n\t@" << ZT_RUN_PROGRAM << "\n";
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string device = ::ptsname(terminal);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) variables.push_back(*e);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string makeFile = makefile.string();
    const char* argv[] = {"make", "-s", "-f", makeFile.c_str(), "run", nullptr};
    const pid_t make = ::fork();
    if (make == 0) {
        // A session of its own with the terminal as its controlling terminal, as a login has.
        ::setsid();
        const int slave = ::open(device.c_str(), O_RDWR);
        if (slave < 0) ::_exit(126);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(slave, fd);
        ::execvpe("make", const_cast<char**>(argv), envp.data());
        ::_exit(127);
    }
    ASSERT_GT(make, 0);
    std::string said;
    auto drain = [&] {
        pollfd p{terminal, POLLIN, 0};
        char buffer[4096];
        while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
    };
    const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
    EXPECT_TRUE(waitUntil([&] {
        drain();
        return said.find("run: zt1cpl on") != std::string::npos && isRegularFile(picturePath);
    }, kLoadedMachine)) << said;
    ::close(terminal);
    // make itself ends by the hang-up once what it runs has ended.
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(make, &status, WNOHANG) == make; }, kLoadedMachine);
    if (!ended) {
        ::kill(make, SIGKILL);
        ::waitpid(make, nullptr, 0);
    }
    EXPECT_TRUE(ended) << "make still runs:\n" << commandsOf(processesOfRun(root.path().string()));
    drain();
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "make ended with " << WEXITSTATUS(status) << ":\n" << said;
    EXPECT_EQ(leftBehind(root.path().string()), "");
    const int folder = ::open((root.path() / "run").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0) << "the root is still locked";
    ::close(folder);
}

// The run's zt-kernel killed and another started by hand: the run says at once that the new one is
// not its own, and its Ctrl+C leaves that one serving.
TEST_F(RunProgramTest, AZtKernelStartedByHandInPlaceOfTheRunsOwnIsToldAsNotTheRunsAndServesOn) {
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun(server->name(), output);
    ASSERT_GT(run, 0);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt1cpl on") != std::string::npos; },
                          kLoadedMachine)) << contentsOf(output);
    const pid_t kernel = processNamed(root.path().string(), "zt-kernel");
    ASSERT_GT(kernel, 0);
    ::kill(kernel, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt-kernel ended") != std::string::npos; }))
        << contentsOf(output);
    EXPECT_NE(contentsOf(output).find("a zt-kernel started again by hand is not the run's"), std::string::npos)
        << contentsOf(output);
    platform::testing::tChildStart start;
    start.arguments = {std::string(ZT_BUILD_DIR) + "/host/zt-kernel"};
    start.files = {{1, "/dev/null", O_WRONLY}};
    pid_t byHand = 0;
    ASSERT_EQ(platform::testing::spawnTied(start, &byHand), 0);
    // Serving: the log's second "serving" (the first was the run's zt-kernel).
    EXPECT_TRUE(waitUntil([&] {
        const std::string log = contentsOf(root.path() / "log" / "zt-kernel.log");
        const std::size_t first = log.find("zt-kernel: serving");
        return first != std::string::npos && log.find("zt-kernel: serving", first + 1) != std::string::npos;
    }));
    EXPECT_EQ(endRun(run), 0) << contentsOf(output);
    EXPECT_EQ(::waitpid(byHand, nullptr, WNOHANG), 0) << "the run's stop ended the zt-kernel started by hand";
    ::kill(byHand, SIGTERM);
    ::waitpid(byHand, nullptr, 0);
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// zt-kernel ended during the run (killed by hand here) is told, and its number may go to another
// process: the run's stop ends only what is still the process it started.
TEST_F(RunProgramTest, AStopEndsOnlyWhatIsStillTheProcessTheRunStarted) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a process number to a chosen process (ns_last_pid) needs root";
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun(server->name(), output);
    ASSERT_GT(run, 0);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt1cpl on") != std::string::npos; },
                          kLoadedMachine))
        << contentsOf(output);
    const pid_t kernel = processNamed(root.path().string(), "zt-kernel");
    ASSERT_GT(kernel, 0);
    ::kill(kernel, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt-kernel ended (signal SIGKILL)") != std::string::npos; }))
        << contentsOf(output);
    // Another process takes the number the host had.
    pid_t taker = 0;
    for (int attempt = 0; attempt < 1000 && taker != kernel; ++attempt) {
        if (taker > 0) {
            ::kill(taker, SIGKILL);
            ::waitpid(taker, nullptr, 0);
        }
        std::ofstream next("/proc/sys/kernel/ns_last_pid");
        next << kernel - 1;
        next.close();
        if (!next) break;
        taker = ::fork();
        if (taker == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    const bool taken = taker == kernel;
    EXPECT_EQ(endRun(run), 0) << contentsOf(output);
    if (taken) {
        EXPECT_EQ(::waitpid(taker, nullptr, WNOHANG), 0) << "the run's stop ended a process it did not start";
    }
    if (taker > 0) {
        ::kill(taker, SIGKILL);
        ::waitpid(taker, nullptr, 0);
    }
    EXPECT_EQ(leftBehind(root.path().string()), "");
    if (!taken) GTEST_SKIP() << "the host's number could not be given to another process";
}

}  // namespace
}  // namespace e2e
