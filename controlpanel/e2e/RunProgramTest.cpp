// `make run` (zt-run) as a user meets it, with the user's display or the virtual one it starts:
// what it hands other programs, and what it takes for a serving host or a live view, is what it
// checked (how it ends: RunEndsTest.cpp).
#include "RunProgramFixture.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>

namespace e2e {
namespace {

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

// The run leaves what the driver's installer would: the troubleshooting guide under the build's
// installation folder, with the driver's InstallDir naming that folder, and says where the guide
// is. Diagnostics > Troubleshooting Guide > Show then hands the guide to the desktop's opener (a
// stand-in on PATH here, which notes what it was given, as a PDF viewer would open it).
TEST_F(RunProgramTest, ARunInstallsTheGuideThatTheDiagnosticsShowButtonOpens) {
    platform::FreshRoot root;
    const std::filesystem::path bin = root.path() / "bin";
    std::filesystem::create_directories(bin);
    const std::filesystem::path opened = root.path() / "opened";
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    const std::filesystem::path output = root.path() / "run.out";
    const pid_t run = startRun(server->name(), output, {"PATH=" + bin.string() + ":" + (path ? path : "")});
    ASSERT_GT(run, 0);
    ASSERT_TRUE(waitUntil([&] { return shows(infoBarOf(true)); }, kLoadedMachine)) << contentsOf(output);

    const std::string guide =
        std::string(ZT_BUILD_DIR) + "/install/Documentation/Troubleshooting/Audio Interfaces Troubleshooting Guide.pdf";
    EXPECT_NE(contentsOf(output).find("run: the troubleshooting guide (Diagnostics > Troubleshooting Guide > Show): " +
                                      guide + "\n"),
              std::string::npos)
        << contentsOf(output);
    EXPECT_EQ(contentsOf(guide).rfind("%PDF-", 0), 0u) << "no PDF at " << guide;

    RECT diagnostics{}, show{};
    Pixels page;
    {
        PanelProbe probe(u"", true);
        diagnostics = probe.rectOf(u"btnDiagnostics");
    }
    {
        PanelProbe probe(u"diagnostics", true);
        show = probe.rectOf(u"ControlPanelButton");
        page = crop(probe.window(), show);
    }
    click(panelWindow(), (diagnostics.left + diagnostics.right) / 2, (diagnostics.top + diagnostics.bottom) / 2);
    ASSERT_TRUE(waitUntil([&] { return crop(grab(panelWindow()), show).pixels == page.pixels; }))
        << "the Diagnostics page did not show its Show button where the probe has it";
    click(panelWindow(), (show.left + show.right) / 2, (show.top + show.bottom) / 2);
    EXPECT_TRUE(waitUntil([&] { return contentsOf(opened) == guide + "\n"; })) << contentsOf(opened);
    EXPECT_EQ(endRun(run), 0);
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

}  // namespace
}  // namespace e2e
