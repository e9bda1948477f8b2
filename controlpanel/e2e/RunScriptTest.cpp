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
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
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

// The processes' command lines, one a line.
std::string commandsOf(const std::vector<pid_t>& pids) {
    std::string all;
    for (pid_t pid : pids) {
        std::string command = contentsOf("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        all += std::to_string(pid) + ": " + command + "\n";
    }
    return all;
}

// Starts the script in a process group of its own, as a terminal starts a job, its output in
// outputPath; on the user's display when there is one, else with no DISPLAY at all.
pid_t startRunScript(const std::string& display, const std::string& outputPath) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) variables.push_back(*e);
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

class RunScriptTest : public PanelProcessTest {};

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
        });
        EXPECT_TRUE(shown) << contentsOf(output);
        if (shown) ::kill(c.toGroup ? -script : script, c.signal);
        const int code = waitForExit(script);
        if (code == -1) {  // still running: this case failed, the next one starts clean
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

    const std::filesystem::path output = root.path() / "run.out";
    const pid_t script = startRunScript("", output);
    ASSERT_GT(script, 0);
    const std::string hidden = "zt1cpl: the window starts hidden";
    EXPECT_TRUE(waitUntil([&] { return contentsOf(output).find(hidden) != std::string::npos; })) << contentsOf(output);
    const std::filesystem::path picturePath = root.path() / "run" / "zt1cpl.png";
    EXPECT_FALSE(std::filesystem::exists(picturePath));

    // The command the script gives, typed as given.
    const std::string said = contentsOf(output);
    const std::size_t from = said.find("DISPLAY=:");
    const std::size_t to = said.find(" shows the window", from);
    ASSERT_NE(to, std::string::npos) << said;
    const std::string command = said.substr(from, to - from);
    const std::size_t space = command.find(' ');
    EXPECT_EQ(command.substr(space + 1), std::string(ZT_BUILD_DIR) + "/controlpanel/zt1cpl");
    panelProgram = command.substr(space + 1);
    const pid_t again = startPanelWith({command.substr(0, space), "ZT_PRESENT", "ZT_PRESENT_PNG"});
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

}  // namespace
}  // namespace e2e
