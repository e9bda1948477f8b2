// `make run` (scripts/run.sh) stopped as a user stops it: Ctrl+C in its terminal, with the user's
// display or the virtual one the script starts, or the script itself killed or its terminal
// closed. The run ends quietly with exit status 0 and leaves no process behind.
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include "platform/FreshRoot.h"
#include "platform/Spawn.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Every process whose environment names this platform root but this one: what the script
// started, whichever session it runs in.
std::vector<pid_t> processesOfRun(const std::string& root) {
    const std::string mark = "ZT_PLATFORM_ROOT=" + root;
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == ::getpid()) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == mark) found.push_back(pid);
    }
    return found;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The processes' command lines, one a line, with what each thread waits in (a run that does not
// end says where it hangs).
std::string commandsOf(const std::vector<pid_t>& pids) {
    std::string all;
    for (pid_t pid : pids) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::string command = contentsOf(proc + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        all += std::to_string(pid) + ": " + command + " (waits in";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error))
            all += " " + contentsOf(task.path() / "wchan");
        all += ")\n";
    }
    return all;
}

// Starts the script in a process group of its own, as a terminal starts a job, its output in
// outputPath; on the user's display when there is one, else with no DISPLAY at all. The test's
// environment goes to it with these variables set ("NAME=value").
pid_t startRunScript(const std::string& display, const std::string& outputPath,
                     const std::vector<std::string>& set = {}) {
    std::vector<std::string> variables = set;
    auto isSet = [&](const char* variable) {
        const char* equals = std::strchr(variable, '=');
        const std::string name(variable, equals ? equals - variable + 1 : std::strlen(variable));
        if (name == "DISPLAY=") return true;
        return std::any_of(set.begin(), set.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; });
    };
    for (char** e = environ; *e; ++e)
        if (!isSet(*e)) variables.push_back(*e);
    if (!display.empty()) variables.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    const char* argv[] = {"bash", ZT_RUN_SCRIPT, ZT_BUILD_DIR, nullptr};

    const platform::SpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, "bash", &actions, attributes.get(), const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// The processes of the run left behind (killed once told); the desktop broker the panel started
// ends by itself a little after its last client.
std::string leftBehind(const std::string& root, pid_t spared = 0) {
    std::vector<pid_t> left;
    auto others = [&] {
        left = processesOfRun(root);
        left.erase(std::remove(left.begin(), left.end(), spared), left.end());
        return left.empty();
    };
    for (int i = 0; i < 1500 && !others(); ++i) ::usleep(10000);
    const std::string told = commandsOf(left);
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    return told;
}

// Stand-ins for programs the script runs, each a shell script in the folder; the PATH that puts
// them first.
std::string standIns(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& programs) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, body] : programs) {
        std::ofstream(folder / name) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    return "PATH=" + folder.string() + ":" + (path ? path : "/usr/bin:/bin");
}

bool isRegularFile(const std::filesystem::path& file) {
    struct stat st{};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void makePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

class RunScriptTest : public PanelProcessTest {
protected:
    // What a run takes to start, or to end, on a machine loaded many times over.
    static constexpr std::chrono::seconds kLoadedMachine{60};

    // Ends the run as Ctrl+C in its terminal does; its exit status (-1: it had to be killed).
    static int endRun(pid_t script) {
        ::kill(-script, SIGINT);
        const int code = waitForExit(script, kLoadedMachine);
        if (code == -1) {
            ::kill(-script, SIGKILL);
            ::waitpid(script, nullptr, 0);
        }
        return code;
    }
};

TEST_F(RunScriptTest, AStoppedRunEndsQuietlyWithStatus0AndLeavesNoProcessBehind) {
    struct Case {
        const char* name;
        bool ownDisplay;  // the script starts a virtual display
        int signal;
        bool toGroup;     // the terminal's signal to its job, else to the script alone
    } cases[] = {
        {"Ctrl+C without a display", true, SIGINT, true},
        {"Ctrl+C on the user's display", false, SIGINT, true},
        {"the script terminated", true, SIGTERM, false},
        {"the script's terminal closed", true, SIGHUP, false},
    };
    const tInfoBar connected = infoBarOf(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FreshRoot root;
        const std::filesystem::path output = root.path() / "run.out";
        const pid_t script = startRunScript(c.ownDisplay ? "" : server->name(), output);
        ASSERT_GT(script, 0);
        // Stopped once the panel shows the device: on the user's display, or in the picture the
        // script has the panel keep of its window on the virtual one (the menu bar above).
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
        if (shown) ::kill(c.toGroup ? -script : script, c.signal);
        const int code = waitForExit(script);
        if (code == -1) {  // still running: this case failed, the next one starts clean
            ADD_FAILURE() << "still running:\n" << commandsOf(processesOfRun(root.path().string()))
                          << "zt-kernel's output:\n" << contentsOf(root.path() / "log" / "zt-kernel.out")
                          << "the panel's log:\n" << contentsOf(root.path() / "log" / "zt1cpl.log");
            ::kill(-script, SIGKILL);
            ::waitpid(script, nullptr, 0);
        }
        const std::string said = contentsOf(output);
        EXPECT_EQ(code, 0) << said;
        EXPECT_EQ(said.find("lost"), std::string::npos) << said;
        // The desktop broker the panel started ends by itself a little after its last client.
        std::vector<pid_t> left;
        EXPECT_TRUE(waitUntil([&] { return (left = processesOfRun(root.path().string())).empty(); }))
            << "left behind:\n" << commandsOf(left);
        for (pid_t pid : left) ::kill(pid, SIGKILL);
    }
}

// File > Hide Window on Startup set, a run without a display: the output says that the window
// starts hidden and how to show it, and the way it gives (zt1cpl typed again on the virtual
// display) shows it, and with it the picture.
TEST_F(RunScriptTest, AHeadlessRunWithTheWindowHiddenOnStartSaysHowToShowIt) {
    platform::FreshRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvane\\Zentrel Control Panel", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(key, u"StartMinimized", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // The last run's picture, which is not this run's window.
    const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
    makePrivateFolder(picturePath.parent_path());
    std::ofstream(picturePath) << "the last run's picture";

    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript("", output);
    ASSERT_GT(script, 0);
    const std::string hidden = "zt1cpl: the window starts hidden";
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(hidden) != std::string::npos; }, kLoadedMachine))
        << contentsOf(output);
    EXPECT_FALSE(std::filesystem::exists(picturePath));

    // The command the script gives, typed as given.
    const std::string said = contentsOf(output);
    const std::size_t from = said.find("DISPLAY=:");
    const std::size_t to = said.find(" shows the window", from);
    ASSERT_NE(to, std::string::npos) << said;
    // The variables it sets (the display and its key), then the program.
    std::istringstream command(said.substr(from, to - from));
    std::vector<std::string> changes{"ZT_PRESENT", "ZT_PRESENT_PNG"};
    std::string word;
    while (command >> word && word.find('=') != std::string::npos) changes.push_back(word);
    EXPECT_EQ(word, std::string(ZT_BUILD_DIR) + "/controlpanel/zt1cpl");
    EXPECT_EQ(changes.size(), 4u) << said;
    panelProgram = word;
    const pid_t again = startPanelWith(changes);
    ASSERT_GT(again, 0);
    EXPECT_EQ(waitForExit(again), 0);
    Pixels picture;
    EXPECT_TRUE(waitUntil([&] { return cpltest::readPng(picturePath, picture) && picture.width > 0; }))
        << "no picture of the window";

    ::kill(-script, SIGINT);
    const int code = waitForExit(script);
    if (code == -1) ::kill(-script, SIGKILL);
    EXPECT_EQ(code, 0) << contentsOf(output);
    std::vector<pid_t> left;
    EXPECT_TRUE(waitUntil([&] { return (left = processesOfRun(root.path().string())).empty(); }))
        << "left behind:\n" << commandsOf(left);
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// Whether a program of that name is on the PATH.
bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// What a process of another user (nobody) gets: the first byte of the X server's answer to a
// connection setup that brings no authorization (0 refused, 1 accepted, -1 no answer), and the
// security types the VNC server on that port offers (none tried when the port is 0).
struct tStranger {
    int x = -1;
    std::vector<int> vncTypes;
};

// In the forked child: plain system calls only, the answers written to the pipe.
[[noreturn]] void tryAsNobody(int display, int vncPort, int answer) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    auto readAll = [](int fd, unsigned char* into, std::size_t n) {
        for (std::size_t done = 0; done < n;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) return false;
            const ssize_t got = ::read(fd, into + done, n - done);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
    unsigned char x = 0xFF;
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::snprintf(local.sun_path, sizeof local.sun_path, "/tmp/.X11-unix/X%d", display);
    const int xfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Little-endian, protocol 11.0, no authorization name or data.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::connect(xfd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::write(xfd, setup, sizeof setup) == sizeof setup)
        readAll(xfd, &x, 1);
    unsigned char types[256] = {};
    unsigned char count = 0;
    if (vncPort > 0) {
        sockaddr_in tcp{};
        tcp.sin_family = AF_INET;
        tcp.sin_port = htons(static_cast<std::uint16_t>(vncPort));
        tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int vfd = ::socket(AF_INET, SOCK_STREAM, 0);
        unsigned char version[12];
        if (::connect(vfd, reinterpret_cast<sockaddr*>(&tcp), sizeof tcp) == 0 && readAll(vfd, version, 12) &&
            ::write(vfd, "RFB 003.008\n", 12) == 12 && readAll(vfd, &count, 1))
            readAll(vfd, types, count);
    }
    const unsigned char head[2] = {x, count};
    if (::write(answer, head, 2) != 2 || ::write(answer, types, count) != count) ::_exit(3);
    ::_exit(0);
}

tStranger asNobody(int display, int vncPort) {
    int answer[2];
    if (::pipe(answer) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer[0]);
        tryAsNobody(display, vncPort, answer[1]);
    }
    ::close(answer[1]);
    std::string bytes;
    char buffer[260];
    pollfd p{answer[0], POLLIN, 0};
    ssize_t n = 0;
    while (::poll(&p, 1, 20000) == 1 && (n = ::read(answer[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    ::close(answer[0]);
    ::waitpid(pid, nullptr, 0);
    tStranger stranger;
    if (bytes.size() < 2) return stranger;
    stranger.x = static_cast<unsigned char>(bytes[0]) == 0xFF ? -1 : static_cast<unsigned char>(bytes[0]);
    for (std::size_t i = 2; i < bytes.size(); ++i) stranger.vncTypes.push_back(static_cast<unsigned char>(bytes[i]));
    return stranger;
}

// The virtual display `make run` starts, and its live view, are this user's alone: another user
// is refused by the X server, and the VNC server asks for a password (it offers no security
// type None), the password kept in a file for this user alone.
TEST_F(RunScriptTest, AnotherUserGetsNeitherTheVirtualDisplayNorTheLiveView) {
    if (::geteuid() != 0) GTEST_SKIP() << "trying the display as another user needs root";
    const bool vnc = installed("x11vnc");
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript("", output);
    ASSERT_GT(script, 0);
    const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
    const bool shown = waitUntil([&] {
        return std::filesystem::exists(picturePath) &&
               (!vnc || contentsOf(output).find("run: live view:") != std::string::npos);
    }, kLoadedMachine);
    const std::string said = contentsOf(output);
    EXPECT_TRUE(shown) << said;
    std::smatch display, view;
    const bool named = std::regex_search(said, display, std::regex("virtual display :([0-9]+)"));
    EXPECT_TRUE(named) << said;
    const bool viewed = std::regex_search(said, view, std::regex("127\\.0\\.0\\.1:([0-9]+); the password is in (\\S+) "));
    EXPECT_EQ(viewed, vnc) << said;
    if (named) {
        const tStranger stranger = asNobody(std::stoi(display[1]), viewed ? std::stoi(view[1]) : 0);
        EXPECT_EQ(stranger.x, 0) << "the X server's answer to another user";
        if (viewed) {
            EXPECT_FALSE(stranger.vncTypes.empty());
            EXPECT_EQ(std::count(stranger.vncTypes.begin(), stranger.vncTypes.end(), 1), 0)
                << "the VNC server offers another user the security type None";
            struct stat st{};
            EXPECT_EQ(::lstat(view[2].str().c_str(), &st), 0) << view[2];
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_uid, ::geteuid());
        }
    }
    ::kill(-script, SIGINT);
    const int code = waitForExit(script);
    if (code == -1) {
        ::kill(-script, SIGKILL);
        ::waitpid(script, nullptr, 0);
    }
    EXPECT_EQ(code, 0) << contentsOf(output);
    if (!vnc) GTEST_SKIP() << "x11vnc is not installed: the display was tried, a VNC server was not";
}

// Links planted at every file a headless run writes (and at the name a picture writer would
// once take beside the picture): the run replaces each link by a file of its own and writes
// through none of them.
TEST_F(RunScriptTest, AHeadlessRunWritesThroughNoLinkPlantedAtItsFiles) {
    const bool vnc = installed("x11vnc");
    platform::FreshRoot root;
    const std::vector<std::string> names = {
        "log/zt-kernel.out", "log/xvfb.log",     "log/x11vnc.log", "run/x11vnc.out",    "run/xauthority",
        "run/vnc.password",  "run/vnc.passwd",   "run/zt1cpl.png", "run/zt1cpl.png.tmp"};
    makePrivateFolder(root.path() / "log");
    makePrivateFolder(root.path() / "run");
    makePrivateFolder(root.path() / "victims");
    auto victimOf = [&](std::string name) {
        std::replace(name.begin(), name.end(), '/', '-');
        return root.path() / "victims" / name;
    };
    for (const std::string& name : names) {
        std::ofstream(victimOf(name)) << "the user's own file";
        std::filesystem::create_symlink(victimOf(name), root.path() / name);
    }

    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript("", output);
    ASSERT_GT(script, 0);
    const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
    const bool shown = waitUntil([&] {
        return isRegularFile(picturePath) && (!vnc || contentsOf(output).find("run: live view:") != std::string::npos);
    }, kLoadedMachine);
    EXPECT_TRUE(shown) << contentsOf(output);
    const std::string said = contentsOf(output);
    // The address the VNC server listens on, not a name that may lead elsewhere.
    if (vnc) {
        EXPECT_TRUE(std::regex_search(said, std::regex("VNC viewer on 127\\.0\\.0\\.1:[0-9]+;"))) << said;
    }
    EXPECT_EQ(endRun(script), 0) << said;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contentsOf(victimOf(name)), "the user's own file");
        if (name == "run/zt1cpl.png.tmp") continue;  // no longer a name the run writes
        if (!vnc && name.find("vnc") != std::string::npos) continue;
        EXPECT_TRUE(isRegularFile(root.path() / name));
    }
    EXPECT_EQ(leftBehind(root.path().string()), "");
    if (!vnc) GTEST_SKIP() << "x11vnc is not installed: its files were not tried";
}

// A virtual display that fails ends the run at once with the display's own message and status 1,
// before a panel or a VNC server starts; the host it started goes too.
TEST_F(RunScriptTest, AVirtualDisplayThatDoesNotStartEndsTheRunWithItsMessage) {
    platform::FreshRoot root;
    const std::string path = standIns(root.path() / "bin", {{"Xvfb", "printf 'tried :0\\ntried :1\\n(EE) \\nFatal server error:\\n(EE) no screen for this run(EE) \\n' >&2\nexit 1\n"}});
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript("", output, {path});
    ASSERT_GT(script, 0);
    const int code = waitForExit(script, kLoadedMachine);
    if (code == -1) endRun(script);
    const std::string said = contentsOf(output);
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("run: the virtual display (Xvfb) did not start: Fatal server error: no screen for this run (its "
                        "output: " + (root.path() / "log" / "xvfb.log").string() + ")\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("virtual display :"), std::string::npos) << said;
    EXPECT_EQ(said.find("zt1cpl on"), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// While one run goes on a root, a second run there (headless, or on the user's display) says so
// and ends with status 1, starting nothing and leaving the first run's display key and VNC
// password as they were; the first run goes on.
TEST_F(RunScriptTest, ASecondRunOnTheSameRootIsRefusedAndLeavesTheFirstRunsKeysAlone) {
    const bool vnc = installed("x11vnc");
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t first = startRunScript("", output);
    ASSERT_GT(first, 0);
    const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
    EXPECT_TRUE(waitUntil([&] {
        return isRegularFile(picturePath) && (!vnc || contentsOf(output).find("run: live view:") != std::string::npos);
    }, kLoadedMachine)) << contentsOf(output);
    std::vector<std::filesystem::path> keys = {root.path() / "run" / "xauthority"};
    if (vnc) keys.insert(keys.end(), {root.path() / "run" / "vnc.password", root.path() / "run" / "vnc.passwd"});
    std::vector<std::string> before;
    for (const auto& key : keys) before.push_back(contentsOf(key));

    const struct {
        const char* name;
        std::string display;
    } cases[] = {{"headless", ""}, {"on the user's display", server->name()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path secondOutput = root.path() / "second.out";
        const pid_t second = startRunScript(c.display, secondOutput);
        ASSERT_GT(second, 0);
        const int code = waitForExit(second, kLoadedMachine);
        if (code == -1) endRun(second);
        const std::string said = contentsOf(secondOutput);
        EXPECT_EQ(code, 1) << said;
        EXPECT_EQ(said, "run: make run already runs on " + root.path().string() +
                            "; stop it first, or give this one a root of its own (ZT_PLATFORM_ROOT)\n");
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(contentsOf(keys[i]), before[i]) << keys[i];
        EXPECT_EQ(::kill(first, 0), 0) << "the first run ended";
    }
    EXPECT_EQ(endRun(first), 0) << contentsOf(output);
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// A run that joins a zt-kernel already serving says that it leaves it serving, and does.
TEST_F(RunScriptTest, ARunJoiningAServingHostSaysItStaysAndLeavesItServing) {
    platform::FreshRoot root;
    ASSERT_TRUE(startKernel());
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript(server->name(), output);
    ASSERT_GT(script, 0);
    EXPECT_TRUE(waitUntil([&] { return shows(infoBarOf(true)); }, kLoadedMachine)) << contentsOf(output);
    EXPECT_EQ(endRun(script), 0);
    const std::string said = contentsOf(output);
    EXPECT_NE(said.find("Ctrl+C stops it, and zt-kernel, which this run did not start, serves on\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("stops it and zt-kernel"), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string(), kernelPid()), "");
    EXPECT_EQ(::kill(kernelPid(), 0), 0) << "zt-kernel ended with the run";
}

// A VNC server that names a port another program listens on gives no live view: a viewer at
// that address would meet the other program.
TEST_F(RunScriptTest, ALiveViewIsGivenOnlyAtAPortTheVncServerListensOnItself) {
    platform::FreshRoot root;
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    // Stores the password as asked, then names the other program's port as its own.
    const std::string path = standIns(root.path() / "bin", {{"x11vnc", "if [ \"$1\" = -storepasswd ]; then echo key > \"$2\"; exit 0; fi\n"
                                                                        "echo PORT=" + port + "\nexec sleep 600\n"}});
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript("", output, {path});
    ASSERT_GT(script, 0);
    const std::string refused = "run: port " + port + " on 127.0.0.1 is not the VNC server's own; no live view";
    // Stopped once the panel shows: the run goes on without a live view.
    EXPECT_TRUE(waitUntil([&] { return isRegularFile(root.path() / "run" / "zt1cpl.png"); }, kLoadedMachine))
        << contentsOf(output);
    EXPECT_EQ(endRun(script), 0);
    ::close(other);
    const std::string said = contentsOf(output);
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    EXPECT_EQ(said.find("run: live view:"), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

}  // namespace
}  // namespace e2e
