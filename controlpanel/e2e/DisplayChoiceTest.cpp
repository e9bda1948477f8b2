// Where zt1cpl shows its window, typed as a user types it: on $DISPLAY (the other tests of the
// fixture start it so, a second one handing over to the first); without a display it can use it
// ends at once with exit code 1 and one line that names the display it tried and how to run it
// headless on purpose (ZT_PRESENT=0), which runs it without one; under make run, with the run's
// own way out.
#include "PanelProcessTest.h"

#include "platform/FreshRoot.h"
#include "TiedSpawn.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// A display number no X server answers on now.
std::string displayWithNoServer() {
    for (int n = 4093; n > 3000; --n) {
        const std::string name = ":" + std::to_string(n);
        if (Display* d = XOpenDisplay(name.c_str())) {
            XCloseDisplay(d);
            continue;
        }
        return name;
    }
    return {};
}

class DisplayChoiceTest : public PanelProcessTest {
protected:
    // The exit code of the panel once it ends within the time-out, -1 while it runs on; the time
    // it took goes to took.
    int exitWithin(pid_t pid, std::chrono::seconds timeout, std::chrono::milliseconds& took) {
        const auto start = std::chrono::steady_clock::now();
        const int code = waitForExit(pid, timeout);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (code != -1) panels.erase(std::remove(panels.begin(), panels.end(), pid), panels.end());
        return code;
    }
};

TEST_F(DisplayChoiceTest, WithoutADisplayToUseThePanelEndsWithExitCode1AndOneLineSayingWhy) {
    const std::string noServer = displayWithNoServer();
    ASSERT_FALSE(noServer.empty());
    XvfbServer sixteenBits(false, 16);
    ASSERT_FALSE(sixteenBits.name().empty()) << "Xvfb did not start at 16 bits";
    struct tCase {
        const char* name;
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        std::string names;  // what the line says of the display
        std::string notSaid = "\n";  // advice that does not fit
    } cases[] = {
        {"a display of 16-bit colour", {"DISPLAY=" + sixteenBits.name(), "ZT_PRESENT"}, {},
         "display " + sixteenBits.name() + " shows no 24-bit colour", "set DISPLAY to an X display"},
        {"DISPLAY unset", {"DISPLAY", "ZT_PRESENT"}, {}, "DISPLAY is not set"},
        {"DISPLAY unset, --help", {"DISPLAY", "ZT_PRESENT"}, {"--help"}, "DISPLAY is not set"},
        {"DISPLAY empty", {"DISPLAY=", "ZT_PRESENT"}, {}, "DISPLAY is empty"},
        {"no server on the display", {"DISPLAY=" + noServer, "ZT_PRESENT"}, {}, "display " + noServer},
        {"no server, ZT_PRESENT=1", {"DISPLAY=" + noServer, "ZT_PRESENT=1"}, {}, "display " + noServer},
        {"DISPLAY unset, ZT_PRESENT=1", {"DISPLAY", "ZT_PRESENT=1"}, {}, "DISPLAY is not set"},
    };
    std::string figures;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FreshRoot root;
        const std::filesystem::path errors = root.path() / "zt1cpl.stderr";
        const pid_t pid = startPanelWith(c.environment, c.arguments, errors.string());
        ASSERT_GT(pid, 0);
        std::chrono::milliseconds took{};
        EXPECT_EQ(exitWithin(pid, 2s, took), 1) << "still running after " << took.count() << " ms";
        figures += std::string(c.name) + ": " + std::to_string(took.count()) + " ms; ";
        const std::vector<std::string> said = linesOf(errors);
        ASSERT_EQ(said.size(), 1u) << joined(said);
        EXPECT_NE(said[0].find(c.names), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("ZT_PRESENT=0"), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find("$DISPLAY"), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find(c.notSaid), std::string::npos) << said[0];
        // The log under the platform root has the same line, stamped with the time.
        const std::vector<std::string> logged = linesOf(root.path() / "log" / "zt1cpl.log");
        ASSERT_EQ(logged.size(), 1u) << joined(logged);
        EXPECT_NE(logged[0].find(said[0]), std::string::npos) << logged[0];
    }
    RecordProperty("time_to_exit", figures);
}

// Under make run a display without 24-bit colour is told with the run's own way out (its virtual
// display), not the panel's advice of ZT_PRESENT=0, which the run overrides; nothing is started.
TEST_F(DisplayChoiceTest, UnderMakeRunADisplayWithout24BitColourIsToldWithTheRunsWayOut) {
    XvfbServer sixteenBits(false, 16);
    ASSERT_FALSE(sixteenBits.name().empty()) << "Xvfb did not start at 16 bits";
    platform::FreshRoot root;
    const std::filesystem::path output = root.path() / "run.out";
    platform::testing::tChildStart start;
    start.arguments = {ZT_RUN_PROGRAM};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) start.environment.emplace_back(*e);
    start.environment.push_back("DISPLAY=" + sixteenBits.name());
    start.files = {{0, "/dev/null", O_RDONLY}, {1, output.string(), O_WRONLY | O_CREAT | O_TRUNC, -1, 0644}, {2, {}, 0, 1}};
    start.group = platform::testing::eProcessGroup::Own;
    pid_t run = 0;
    ASSERT_EQ(platform::testing::spawnTied(start, &run), 0);
    const int code = waitForExit(run, 90s);
    if (code == -1) {
        ::kill(-run, SIGKILL);
        ::waitpid(run, nullptr, 0);
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(joined(linesOf(output)), "run: the display " + sixteenBits.name() +
                                           " (DISPLAY) shows no 24-bit colour (its default depth is 16 bits); to run the "
                                           "panel on a virtual display instead, unset DISPLAY (env -u DISPLAY make run)\n");
}

// ZT_PRESENT=0 asks for no window: without a display the panel then runs, says nothing, and ends
// as asked.
TEST_F(DisplayChoiceTest, AskedForNoWindowThePanelRunsWithoutADisplay) {
    platform::FreshRoot root;
    const std::filesystem::path errors = root.path() / "zt1cpl.stderr";
    const pid_t pid = startPanelWith({"DISPLAY", "ZT_PRESENT=0"}, {}, errors.string());
    ASSERT_GT(pid, 0);
    // It has come as far as its single-instance check, past the choice of a display: the check's
    // named mutex made its folder (its file goes again with the mutex's last handle).
    const std::filesystem::path mutexes = root.path() / "run" / "mutex";
    ASSERT_TRUE(waitUntil([&] {
        std::error_code error;
        return std::filesystem::is_directory(mutexes, error) && !error;
    }));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0);
    EXPECT_EQ(joined(linesOf(errors)), "");
}

}  // namespace
}  // namespace e2e
