// `make run` (zt-run) as a user meets it: stopped by Ctrl+C in its terminal, with the user's
// display or the virtual one it starts, killed, or its terminal closed, it ends quietly with exit
// status 0 and leaves no process behind; what it hands other programs, and what it takes for a
// serving host or a live view, is what it checked.
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include "platform/FreshRoot.h"
#include "TiedSpawn.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <regex>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/wait.h>

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Every process whose environment names this platform root but this one: what the run started,
// whichever session it runs in.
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

// Starts the run in a process group of its own, as a terminal starts a job, its output in
// outputPath; on the user's display when there is one, else with no DISPLAY at all. The test's
// environment goes to it with these variables set ("NAME=value"); arguments go to zt-kernel.
pid_t startRun(const std::string& display, const std::string& outputPath, const std::vector<std::string>& set = {},
               const std::vector<std::string>& arguments = {}) {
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
    // Tied to the test's main thread, which starts it: the run, and with it all it started, ends
    // with the test program however that ends.
    platform::testing::tChildStart start;
    start.arguments = {ZT_RUN_PROGRAM};
    start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
    start.environment = std::move(variables);
    start.files = {{0, "/dev/null", O_RDONLY}, {1, outputPath, O_WRONLY | O_CREAT | O_TRUNC, -1, 0644}, {2, {}, 0, 1}};
    start.group = platform::testing::eProcessGroup::Own;
    pid_t pid = 0;
    return platform::testing::spawnTied(start, &pid) == 0 ? pid : 0;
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

// Stand-ins for programs the run starts, each a shell script in the folder; the PATH that puts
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

// The first process of the run whose program is named so (its first word ends so); 0 when none.
pid_t processNamed(const std::string& root, const std::string& name) {
    for (pid_t pid : processesOfRun(root)) {
        std::string command = contentsOf("/proc/" + std::to_string(pid) + "/cmdline");
        command = command.substr(0, command.find('\0'));
        if (command.size() >= name.size() && command.compare(command.size() - name.size(), name.size(), name) == 0 &&
            (command.size() == name.size() || command[command.size() - name.size() - 1] == '/'))
            return pid;
    }
    return 0;
}

// The System V shared memory segments that the process pid made and that are still there (the
// system keeps a segment until it is removed, whether or not its maker lives).
std::vector<std::string> segmentsMadeBy(pid_t pid) {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the column names
    std::vector<std::string> found;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string key, id, perms, size;
        pid_t maker = 0;
        if (fields >> key >> id >> perms >> size >> maker && maker == pid) found.push_back(id);
    }
    return found;
}

// The TCP addresses the process listens on ("127.0.0.1:5900", "[::1]:5900"): the listening
// sockets of its network's tables that are among its descriptors.
std::set<std::string> listeningAddressesOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::error_code unread;
        const std::string target = std::filesystem::read_symlink(entry.path(), unread).string();
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> found;
    for (const int family : {AF_INET, AF_INET6}) {
        std::istringstream table(contentsOf(proc + (family == AF_INET ? "/net/tcp" : "/net/tcp6")));
        std::string line;
        std::getline(table, line);  // the column names
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, skip, inode;
            fields >> slot >> local >> remote >> state >> skip >> skip >> skip >> skip >> skip >> inode;
            if (state != "0A" || !sockets.count(inode)) continue;
            // The address as the words of its bytes in this machine's order, in hexadecimal; the port.
            const std::size_t colon = local.find(':');
            unsigned char bytes[16] = {};
            for (std::size_t word = 0; word * 8 < colon && word < 4; ++word) {
                const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(local.substr(word * 8, 8), nullptr, 16));
                std::memcpy(bytes + word * 4, &value, 4);
            }
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(family, bytes, text, sizeof text);
            const std::string port = std::to_string(std::stoul(local.substr(colon + 1), nullptr, 16));
            found.insert(family == AF_INET ? std::string(text) + ":" + port : "[" + std::string(text) + "]:" + port);
        }
    }
    return found;
}

void makePrivateFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

class RunProgramTest : public PanelProcessTest {
protected:
    // How long a run may take to start or to end on a machine loaded many times over: far more
    // than it takes.
    static constexpr std::chrono::seconds kLoadedMachine{90};

    // Ends the run as Ctrl+C in its terminal does; its exit status (-1: it had to be killed).
    static int endRun(pid_t run) {
        ::kill(-run, SIGINT);
        const int code = waitForExit(run, kLoadedMachine);
        if (code == -1) {
            ::kill(-run, SIGKILL);
            ::waitpid(run, nullptr, 0);
        }
        return code;
    }

    // What a run without a display offers once its panel shows: the live view's port (empty when
    // it names none) and the VNC server's process (0 when there is none).
    struct tLiveView {
        std::string port;
        pid_t server = 0;
    };
    static tLiveView liveViewOf(const std::string& root, const std::filesystem::path& output) {
        EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt1cpl on") != std::string::npos; },
                              kLoadedMachine))
            << contentsOf(output);
        std::smatch view;
        const std::string said = contentsOf(output);
        EXPECT_TRUE(std::regex_search(said, view, std::regex("VNC viewer on 127\\.0\\.0\\.1:([0-9]+);"))) << said;
        return {view.empty() ? "" : view[1].str(), processNamed(root, "x11vnc")};
    }
};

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
        if (!c.panelLog.empty()) EXPECT_NE(panelLog.find(c.panelLog), std::string::npos) << panelLog;
        for (const char* name : runOnly) EXPECT_FALSE(std::filesystem::exists(root.path() / "run" / name)) << name;
        EXPECT_TRUE(isRegularFile(root.path() / "log" / "zt-kernel.log"));
        // The desktop broker the panel started ends by itself a little after its last client.
        std::vector<pid_t> left;
        EXPECT_TRUE(waitUntil([&] { return (left = processesOfRun(root.path().string())).empty(); }))
            << "left behind:\n" << commandsOf(left);
        for (pid_t pid : left) ::kill(pid, SIGKILL);
    }
}

// Starts a command line as a user types it into a shell whose environment names no display, no
// key and no root; the shell's process, or 0.
pid_t typed(const std::string& line) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        if (name != "DISPLAY" && name != "XAUTHORITY" && name != "ZT_PLATFORM_ROOT" && name.rfind("ZT_PRESENT", 0) != 0)
            variables.push_back(v);
    }
    platform::testing::tChildStart start;
    start.arguments = {"/bin/sh", "-c", line};
    start.environment = std::move(variables);
    pid_t pid = 0;
    return platform::testing::spawnTied(start, &pid) == 0 ? pid : 0;
}

// File > Hide Window on Startup set, a run without a display on a root with a space in its name:
// the output says that the window starts hidden and how to show it, and the command it gives,
// typed as given, shows it on that run's root, and with it the picture.
TEST_F(RunProgramTest, AHeadlessRunWithTheWindowHiddenOnStartSaysHowToShowIt) {
    platform::FreshRoot fresh;
    const std::filesystem::path root = fresh.path() / "a root";
    makePrivateFolder(root);
    platform::setRootVariable(root.c_str());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvane\\Zentrel Control Panel", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(RegSetValueExW(key, u"StartMinimized", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // The last run's picture, which is not this run's window.
    const std::filesystem::path picturePath = root / "run" / "zt1cpl.png";
    makePrivateFolder(picturePath.parent_path());
    std::ofstream(picturePath) << "the last run's picture";

    const std::filesystem::path output = fresh.path() / "run.out";
    const pid_t run = startRun("", output, {"ZT_PLATFORM_ROOT=" + root.string()});
    ASSERT_GT(run, 0);
    const std::string hidden = "zt1cpl: the window starts hidden";
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(hidden) != std::string::npos; }, kLoadedMachine))
        << contentsOf(output);
    EXPECT_FALSE(std::filesystem::exists(picturePath));

    // The command the run gives: the display, its key and the root, then the program.
    const std::string said = contentsOf(output);
    const std::size_t from = said.find("DISPLAY=:");
    const std::size_t to = said.find(" shows the window", from);
    ASSERT_NE(to, std::string::npos) << said;
    const std::string command = said.substr(from, to - from);
    EXPECT_NE(command.find("ZT_PLATFORM_ROOT='" + root.string() + "' "), std::string::npos) << command;
    const pid_t again = typed(command);
    ASSERT_GT(again, 0);
    EXPECT_EQ(waitForExit(again), 0) << command;
    Pixels picture;
    EXPECT_TRUE(waitUntil([&] { return cpltest::readPng(picturePath, picture) && picture.width > 0; }))
        << "no picture of the window";

    ::kill(-run, SIGINT);
    const int code = waitForExit(run);
    if (code == -1) ::kill(-run, SIGKILL);
    EXPECT_EQ(code, 0) << contentsOf(output);
    std::vector<pid_t> left;
    EXPECT_TRUE(waitUntil([&] { return (left = processesOfRun(root.string())).empty(); }))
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
TEST_F(RunProgramTest, AnotherUserGetsNeitherTheVirtualDisplayNorTheLiveView) {
    if (::geteuid() != 0) GTEST_SKIP() << "trying the display as another user needs root";
    const bool vnc = installed("x11vnc");
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output);
    ASSERT_GT(run, 0);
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
    ::kill(-run, SIGINT);
    const int code = waitForExit(run);
    if (code == -1) {
        ::kill(-run, SIGKILL);
        ::waitpid(run, nullptr, 0);
    }
    EXPECT_EQ(code, 0) << contentsOf(output);
    if (!vnc) GTEST_SKIP() << "x11vnc is not installed: the display was tried, a VNC server was not";
}

// Links planted at every file a headless run writes (and at the name a picture writer would
// once take beside the picture): the run replaces each link by a file of its own and writes
// through none of them.
TEST_F(RunProgramTest, AHeadlessRunWritesThroughNoLinkPlantedAtItsFiles) {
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
    const pid_t run = startRun("", output);
    ASSERT_GT(run, 0);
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
    auto made = [&](const std::string& name) {
        // zt1cpl.png.tmp is no longer a name the run writes.
        return name != "run/zt1cpl.png.tmp" && (vnc || name.find("vnc") == std::string::npos);
    };
    for (const std::string& name : names)
        if (made(name)) {
            EXPECT_TRUE(isRegularFile(root.path() / name)) << name;
        }
    EXPECT_EQ(endRun(run), 0) << said;
    // The files only for the run went with it; the rest stay.
    const std::vector<std::string> runOnly = {"run/x11vnc.out", "run/xauthority", "run/vnc.password", "run/vnc.passwd"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contentsOf(victimOf(name)), "the user's own file");
        const bool gone = std::find(runOnly.begin(), runOnly.end(), name) != runOnly.end();
        if (made(name)) {
            EXPECT_EQ(isRegularFile(root.path() / name), !gone);
        }
    }
    EXPECT_EQ(leftBehind(root.path().string()), "");
    if (!vnc) GTEST_SKIP() << "x11vnc is not installed: its files were not tried";
}

// A virtual display that fails ends the run at once with the display's own message and status 1,
// before a panel or a VNC server starts; the host it started goes too.
TEST_F(RunProgramTest, AVirtualDisplayThatDoesNotStartEndsTheRunWithItsMessage) {
    platform::FreshRoot root;
    const std::string path = standIns(root.path() / "bin", {{"Xvfb", "printf 'tried :0\\ntried :1\\n(EE) \\nFatal server error:\\n(EE) no screen for this run(EE) \\n' >&2\nexit 1\n"}});
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output, {path});
    ASSERT_GT(run, 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) endRun(run);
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
TEST_F(RunProgramTest, ASecondRunOnTheSameRootIsRefusedAndLeavesTheFirstRunsKeysAlone) {
    const bool vnc = installed("x11vnc");
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t first = startRun("", output);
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
        const pid_t second = startRun(c.display, secondOutput);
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
TEST_F(RunProgramTest, ARunJoiningAServingHostSaysItStaysAndLeavesItServing) {
    platform::FreshRoot root;
    ASSERT_TRUE(startKernel());
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun(server->name(), output);
    ASSERT_GT(run, 0);
    EXPECT_TRUE(waitUntil([&] { return shows(infoBarOf(true)); }, kLoadedMachine)) << contentsOf(output);
    EXPECT_EQ(endRun(run), 0);
    const std::string said = contentsOf(output);
    EXPECT_NE(said.find("Ctrl+C stops it, and zt-kernel, which this run did not start, serves on\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("stops it and zt-kernel"), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string(), kernelPid()), "");
    EXPECT_EQ(::kill(kernelPid(), 0), 0) << "zt-kernel ended with the run";
}

// A VNC server that names a port another program listens on gives no live view: a viewer at
// that address would meet the other program.
TEST_F(RunProgramTest, ALiveViewIsGivenOnlyAtAPortTheVncServerListensOnItself) {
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
    const pid_t run = startRun("", output, {path});
    ASSERT_GT(run, 0);
    const std::string refused = "run: port " + port + " on 127.0.0.1 is not the VNC server's own; no live view";
    // Stopped once the panel shows: the run goes on without a live view.
    EXPECT_TRUE(waitUntil([&] { return isRegularFile(root.path() / "run" / "zt1cpl.png"); }, kLoadedMachine))
        << contentsOf(output);
    EXPECT_EQ(endRun(run), 0);
    ::close(other);
    const std::string said = contentsOf(output);
    EXPECT_NE(said.find(refused), std::string::npos) << said;
    EXPECT_EQ(said.find("run: live view:"), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// The display's key and the VNC password reach Xvfb and x11vnc through their own descriptor of the
// run folder, never by the root's path: the root renamed away during the run and another folder
// put in its place (by whoever could), they still read the run's own files.
TEST_F(RunProgramTest, XvfbAndTheVncServerReadTheRunsFilesThroughTheirOwnDescriptorOfTheRunFolder) {
    const bool vnc = installed("x11vnc");
    platform::FreshRoot fresh;
    const std::filesystem::path root = fresh.path() / "zt";
    const std::filesystem::path output = fresh.path() / "run.out";
    const pid_t run = startRun("", output, {"ZT_PLATFORM_ROOT=" + root.string()});
    ASSERT_GT(run, 0);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find("run: zt1cpl on") != std::string::npos; },
                          kLoadedMachine))
        << contentsOf(output);
    // The panel reads its display's key by its path as it connects: the root moves only once it has
    // connected and drawn its first picture.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(root / "run" / "zt1cpl.png"); }, kLoadedMachine));
    const std::filesystem::path moved = fresh.path() / "moved";
    std::filesystem::rename(root, moved);
    makePrivateFolder(root / "run");
    struct Program {
        const char* name;
        const char* option;  // the option that names the file
        const char* file;
    };
    std::vector<Program> programs{{"Xvfb", "-auth", "xauthority"}};
    if (vnc) programs.push_back({"x11vnc", "-rfbauth", "vnc.passwd"});
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const pid_t pid = processNamed(root.string(), p.name);
        ASSERT_GT(pid, 0);
        std::string command = contentsOf("/proc/" + std::to_string(pid) + "/cmdline");
        std::vector<std::string> words;
        for (std::size_t at = 0; at < command.size(); at = command.find('\0', at) + 1) words.push_back(command.c_str() + at);
        const auto option = std::find(words.begin(), words.end(), p.option);
        ASSERT_NE(option, words.end());
        ASSERT_NE(option + 1, words.end());
        std::smatch through;
        const std::string named = *(option + 1);
        ASSERT_TRUE(std::regex_match(named, through, std::regex(std::string("/proc/self/fd/([0-9]+)/") + p.file))) << named;
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + through[1].str(), error),
                  moved / "run");
    }
    EXPECT_EQ(endRun(run), 0) << contentsOf(output);
    EXPECT_EQ(leftBehind(root.string()), "");
    if (!vnc) GTEST_SKIP() << "x11vnc is not installed: the display was tried, a VNC server was not";
}

// A socket file left by a host that was killed is no host: with a host that ends at once (a
// wrong option), the run says why and ends with status 1, starting no display and no panel.
TEST_F(RunProgramTest, AStaleSocketIsNotTakenForAServingHost) {
    platform::FreshRoot root;
    makePrivateFolder(root.path() / "run");
    const std::string socketPath = (root.path() / "run" / "zt-kernel.sock").string();
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output, {}, {"--no-such-option"});
    ASSERT_GT(run, 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) endRun(run);
    const std::string said = contentsOf(output);
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("usage: zt-kernel"), std::string::npos) << said;
    EXPECT_EQ(said.find("serves"), std::string::npos) << said;
    EXPECT_EQ(said.find("virtual display"), std::string::npos) << said;
    EXPECT_EQ(said.find("zt1cpl on"), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// Under a folder whose default ACL lets another user write, the root and its folders are made as
// the programs make them (0700 from the start, then set so): the ACL's user gets nothing, and
// the run goes on (here to a host that ends at once, the quickest end past the folders).
TEST_F(RunProgramTest, ARootMadeUnderADefaultAclIsThisUsersAlone) {
    platform::FreshRoot fresh;
    const std::filesystem::path shared = fresh.path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    // user::rwx, user:12345:rwx, group::r-x, mask::rwx, other::r-x, as default for what is made.
    auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(&bytes[0], &tag, 2);
        std::memcpy(&bytes[2], &perm, 2);
        std::memcpy(&bytes[4], &id, 4);
        return bytes;
    };
    const std::uint32_t version = 2, none = 0xFFFFFFFFu;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl += entry(0x01, 7, none) + entry(0x02, 7, 12345) + entry(0x04, 5, none) + entry(0x10, 7, none) +
           entry(0x20, 5, none);
    if (::setxattr(shared.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
    const std::filesystem::path root = shared / "state" / "zt";
    const std::filesystem::path output = fresh.path() / "run.out";
    const pid_t run = startRun("", output, {"ZT_PLATFORM_ROOT=" + root.string()}, {"--no-such-option"});
    ASSERT_GT(run, 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) endRun(run);
    const std::string said = contentsOf(output);
    EXPECT_EQ(code, 1) << said;
    EXPECT_EQ(said.find("can be written by other users"), std::string::npos) << said;
    EXPECT_NE(said.find("usage: zt-kernel"), std::string::npos) << said;
    for (const auto& folder : {root, root / "run", root / "log"}) {
        SCOPED_TRACE(folder.string());
        struct stat st{};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The ACL's mask (what its named users get at most) has no write.
        char access[256];
        const ssize_t n = ::getxattr(folder.c_str(), "system.posix_acl_access", access, sizeof access);
        for (ssize_t at = 4; at + 8 <= n; at += 8) {
            std::uint16_t tag = 0, perm = 0;
            std::memcpy(&tag, access + at, 2);
            std::memcpy(&perm, access + at + 2, 2);
            if (tag == 0x10) {
                EXPECT_EQ(perm & 2, 0) << "the ACL's user may write";
            }
        }
    }
    EXPECT_EQ(leftBehind(root.string()), "");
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

// A word in single quotes, as a shell reads it back.
std::string inQuotes(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A command line run by a shell in a process group of its own, with no display, as a terminal
// starts a job; the shell's process, or 0.
pid_t startJob(const std::string& line) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) variables.emplace_back(*e);
    platform::testing::tChildStart start;
    start.arguments = {"/bin/sh", "-c", line};
    start.environment = std::move(variables);
    start.files = {{0, "/dev/null", O_RDONLY}};
    start.group = platform::testing::eProcessGroup::Own;
    pid_t pid = 0;
    return platform::testing::spawnTied(start, &pid) == 0 ? pid : 0;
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

// The live view is reachable at the one address the run gives and nowhere else: the VNC server
// listens on 127.0.0.1 alone, not on [::1] too, where a viewer told "localhost" may go and where
// another user may listen first.
TEST_F(RunProgramTest, TheVncServerListensOnlyAtTheAddressTheRunGives) {
    if (!installed("x11vnc")) GTEST_SKIP() << "x11vnc is not installed";
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output);
    ASSERT_GT(run, 0);
    const tLiveView view = liveViewOf(root.path().string(), output);
    EXPECT_GT(view.server, 0);
    if (view.server > 0 && !view.port.empty()) {
        EXPECT_EQ(listeningAddressesOf(view.server), std::set<std::string>{"127.0.0.1:" + view.port});
    }
    EXPECT_EQ(endRun(run), 0) << contentsOf(output);
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// Ctrl+C ends the run at once even when the VNC server does not end when asked (x11vnc, asked by
// SIGTERM while a viewer is connected, may hang in its own clean-up): it holds nothing that needs
// an orderly end, so the run does not wait long for it. Here a stand-in that ignores every signal
// it can, listening where it says it does.
TEST_F(RunProgramTest, AVncServerThatIgnoresTheStopDoesNotHoldTheRun) {
    platform::FreshRoot root;
    // The stand-in listens on a socket it inherits from this test (through the run).
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const std::string path = standIns(root.path() / "bin", {{"x11vnc", "if [ \"$1\" = -storepasswd ]; then echo key > \"$2\"; exit 0; fi\n"
                                                                        "trap '' INT TERM HUP QUIT\n"
                                                                        "echo PORT=" + port + "\nexec sleep 600\n"}});
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output, {path});
    ::close(listening);
    ASSERT_GT(run, 0);
    // Stopped once the panel shows, as a user would.
    EXPECT_TRUE(waitUntil([&] {
        return isRegularFile(root.path() / "run" / "zt1cpl.png") &&
               contentsOf(output).find("run: live view:") != std::string::npos;
    }, kLoadedMachine)) << contentsOf(output);
    ::kill(-run, SIGINT);
    // Less than the ten seconds the other programs are given to end, with room for the panel's
    // and the host's own ends first (a second each under ThreadSanitizer, which waits so at exit).
    const int code = waitForExit(run, std::chrono::seconds(8));
    if (code == -1) endRun(run);
    EXPECT_EQ(code, 0) << contentsOf(output);
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// The VNC server ending during the run is told at once, and its password goes with it: the
// address it gave is no longer the run's (another program may listen there next). The run goes
// on and ends as usual. Killed, the server leaves no shared memory behind.
TEST_F(RunProgramTest, AVncServerThatEndsIsToldAndItsPasswordGoes) {
    if (!installed("x11vnc")) GTEST_SKIP() << "x11vnc is not installed";
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun("", output);
    ASSERT_GT(run, 0);
    const tLiveView view = liveViewOf(root.path().string(), output);
    ASSERT_FALSE(view.port.empty());
    const pid_t vnc = view.server;
    ASSERT_GT(vnc, 0);
    ::kill(vnc, SIGKILL);
    const std::string told = "run: the VNC server ended (signal SIGKILL): the live view on 127.0.0.1:" +
                             view.port + " is gone, and its password with it";
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(told) != std::string::npos; })) << contentsOf(output);
    const std::vector<std::string> segments = segmentsMadeBy(vnc);
    for (const std::string& id : segments) ::shmctl(std::stoi(id), IPC_RMID, nullptr);
    EXPECT_TRUE(segments.empty()) << segments.size() << " shared memory segments of the killed VNC server stay";
    EXPECT_FALSE(std::filesystem::exists(root.path() / "run" / "vnc.password"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "run" / "vnc.passwd"));
    EXPECT_EQ(endRun(run), 0) << contentsOf(output);
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// The virtual display outlives its clients: its last one gone (the VNC server killed before the
// panel connects, or the panel ended and started again), the next one connects to the same
// display, with what the ones before left on it. A run of a copy of zt-run whose panel is a
// stand-in that sets a property of the root window and reads it back, each in a client of its own.
TEST_F(RunProgramTest, TheVirtualDisplayOutlivesItsLastClient) {
    if (!installed("xprop")) GTEST_SKIP() << "xprop is not installed";
    platform::FreshRoot root;
    const std::filesystem::path build = root.path() / "build";
    const std::filesystem::path real = std::filesystem::path(ZT_RUN_PROGRAM).parent_path().parent_path();
    std::filesystem::create_directories(build / "run");
    std::filesystem::copy_file(ZT_RUN_PROGRAM, build / "run" / "zt-run");
    standIns(build / "host", {{"zt-kernel", "exec " + (real / "host" / "zt-kernel").string() + " \"$@\"\n"}});
    standIns(build / "controlpanel", {{"zt1cpl", "xprop -root -f ZT_KEPT 8s -set ZT_KEPT kept || exit 3\n"
                                                 "xprop -root ZT_KEPT\n"}});
    // No live view: x11vnc would be a client that stays.
    const std::string path = standIns(root.path() / "bin", {{"x11vnc", "exit 1\n"}});
    const std::filesystem::path output = root.path() / "run.out";
    const std::string program = (build / "run" / "zt-run").string();
    platform::testing::tChildStart start;
    start.arguments = {program};
    start.environment = {path};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "PATH=", 5) != 0) start.environment.push_back(*e);
    start.files = {{1, output.string(), O_WRONLY | O_CREAT | O_TRUNC, -1, 0644}, {2, {}, 0, 1}};
    pid_t run = 0;
    ASSERT_EQ(platform::testing::spawnTied(start, &run), 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) {
        ::kill(run, SIGKILL);
        ::waitpid(run, nullptr, 0);
    }
    const std::string said = contentsOf(output);
    EXPECT_EQ(code, 0) << said;
    EXPECT_NE(said.find("ZT_KEPT(STRING) = \"kept\""), std::string::npos) << said;
    EXPECT_EQ(leftBehind(root.path().string()), "");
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

// A display that does not answer (a forwarding that dropped) is told with the run's way out,
// unsetting DISPLAY for the virtual display (the panel's own advice, ZT_PRESENT=0, is what the
// run overrides); nothing is started.
TEST_F(RunProgramTest, ADeadDisplayIsToldWithTheRunsWayOut) {
    int number = 90;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    const std::string dead = ":" + std::to_string(number);
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun(dead, output);
    ASSERT_GT(run, 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) endRun(run);
    const std::string said = contentsOf(output);
    EXPECT_EQ(code, 1) << said;
    EXPECT_EQ(said, "run: the display " + dead + " (DISPLAY) does not answer; to run the panel on a virtual display "
                    "instead, unset DISPLAY (env -u DISPLAY make run)\n");
    EXPECT_EQ(leftBehind(root.path().string()), "");
}

// A root that cannot be made (a file where a folder of its path belongs) ends the run with one
// line of its own, naming the folder.
TEST_F(RunProgramTest, ARootThatCannotBeMadeIsToldInARunLine) {
    platform::FreshRoot fresh;
    std::ofstream(fresh.path() / "file") << "a file";
    const std::filesystem::path output = fresh.path() / "run.out";
    const pid_t run = startRun("", output, {"ZT_PLATFORM_ROOT=" + (fresh.path() / "file" / "zt").string()});
    ASSERT_GT(run, 0);
    const int code = waitForExit(run, kLoadedMachine);
    if (code == -1) endRun(run);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(contentsOf(output), "run: " + (fresh.path() / "file").string() + ": not a folder\n");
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
