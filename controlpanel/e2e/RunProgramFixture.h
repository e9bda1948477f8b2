#pragma once
// `make run` (zt-run) as a user meets it: what its tests share. Each run goes in a process group of
// its own, as a terminal starts a job, on a fresh platform root; what it started is found by the
// root its environment names.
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

using namespace std::chrono_literals;

// Every process whose environment names this platform root but this one: what the run started,
// whichever session it runs in.
inline std::vector<pid_t> processesOfRun(const std::string& root) {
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

inline std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The processes' command lines, one a line, with what each thread waits in (a run that does not
// end says where it hangs).
inline std::string commandsOf(const std::vector<pid_t>& pids) {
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
inline pid_t startRun(const std::string& display, const std::string& outputPath, const std::vector<std::string>& set = {},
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
inline std::string leftBehind(const std::string& root, pid_t spared = 0) {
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
inline std::string standIns(const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& programs) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, body] : programs) {
        std::ofstream(folder / name) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    return "PATH=" + folder.string() + ":" + (path ? path : "/usr/bin:/bin");
}

inline bool isRegularFile(const std::filesystem::path& file) {
    struct stat st{};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first process of the run whose program is named so (its first word ends so); 0 when none.
inline pid_t processNamed(const std::string& root, const std::string& name) {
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
inline std::vector<std::string> segmentsMadeBy(pid_t pid) {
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
inline std::set<std::string> listeningAddressesOf(pid_t pid) {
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

inline void makePrivateFolder(const std::filesystem::path& folder) {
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

// Starts a command line as a user types it into a shell whose environment names no display, no
// key and no root; the shell's process, or 0.
inline pid_t typed(const std::string& line) {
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

// Whether a program of that name is on the PATH.
inline bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// A word in single quotes, as a shell reads it back.
inline std::string inQuotes(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A command line run by a shell in a process group of its own, with no display, as a terminal
// starts a job; the shell's process, or 0.
inline pid_t startJob(const std::string& line) {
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

}  // namespace e2e
