// ShellExecute in a real run (the clock not stepped): what it answers when the desktop's opener
// cannot be reached or the document is not there, and where it says why.
#include <windows.h>

#include <shellapi.h>

#include "platform/Clock.h"
#include "platform/DesktopOpener.h"
#include "platform/FreshRoot.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace {

namespace stdfs = std::filesystem;

class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Real);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        stdfs::create_directories(root_.path() / "bin");
        stdfs::create_directories(root_.path() / "Docs");
        std::ofstream(root_.path() / "Docs" / "Manual.pdf") << "%PDF";
        platform::testing::setDrive('T', root_.path().string(), DRIVE_FIXED);
        log_ = std::fopen((root_.path() / "program.log").c_str(), "a");
        platform::setOpenerLog(log_);
    }
    void TearDown() override {
        platform::setOpenerLog(nullptr);
        std::fclose(log_);
        platform::testing::resetDrives();
        ::setenv("PATH", savedPath_.c_str(), 1);
    }
    // An opener that cannot start: on PATH, but not a program this system can run.
    void putBrokenOpener() {
        const stdfs::path opener = root_.path() / "bin" / "xdg-open";
        std::ofstream(opener) << "\x7f" "ELF not really";
        ::chmod(opener.c_str(), 0755);
    }
    std::string logText() const {
        std::ifstream in(root_.path() / "program.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The log's lines with the shell's time stamps taken off (each line the shell writes has one).
    std::string unstampedLog() const {
        static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (shell: )", std::regex::multiline);
        return std::regex_replace(logText(), stamp, "$1");
    }
    std::string folder() const { return root_.path().string(); }

    platform::FreshRoot root_;
    std::string savedPath_;
    std::FILE* log_ = nullptr;
};

INT_PTR shellExecute(const char16_t* verb, const char16_t* file) {
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, file, nullptr, nullptr, SW_SHOWNORMAL));
}

}  // namespace

// Win32's answers where nothing opens: a missing file or folder, a verb other than open, and no
// opener (none on PATH, or one that cannot start), which is also said on the program's log.
TEST_F(ShellExecuteTest, WithoutAnOpenerOrADocumentItAnswersAsWin32) {
    struct Case {
        const char* name;
        const char16_t* verb;
        const char16_t* file;
        bool brokenOpener;
        INT_PTR answer;
        const char* logged;  // null: nothing
    };
    const Case cases[] = {
        {"missing file", u"open", u"T:\\Docs\\Gone.pdf", false, SE_ERR_FNF, nullptr},
        {"missing folder", u"open", u"T:\\Gone\\Manual.pdf", false, SE_ERR_PNF, nullptr},
        {"a verb nobody serves", u"print", u"T:\\Docs\\Manual.pdf", false, SE_ERR_NOASSOC, nullptr},
        {"no opener, a document", u"open", u"T:\\docs\\manual.PDF", false, SE_ERR_NOASSOC,
         "shell: nothing opens {root}/Docs/Manual.pdf: xdg-open is not on PATH\n"},
        {"no opener, a link", nullptr, u"https://example.org/a b", false, SE_ERR_NOASSOC,
         "shell: nothing opens https://example.org/a b: xdg-open is not on PATH\n"},
        {"an opener that cannot start", u"open", u"https://example.org/", true, SE_ERR_NOASSOC,
         "shell: cannot start xdg-open for https://example.org/: Exec format error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("PATH", (folder() + "/bin").c_str(), 1);
        if (c.brokenOpener) putBrokenOpener();
        const std::string before = unstampedLog();
        EXPECT_EQ(shellExecute(c.verb, c.file), c.answer);
        std::string logged = c.logged ? c.logged : "";
        if (const auto at = logged.find("{root}"); at != std::string::npos) logged.replace(at, 6, folder());
        EXPECT_EQ(unstampedLog().substr(before.size()), logged);
        stdfs::remove(root_.path() / "bin" / "xdg-open");
    }
}

// The program writes its log through a buffered FILE; what the shell writes there, its own
// report and what the opener said, comes after the program's lines written before it, stamped.
TEST_F(ShellExecuteTest, TheShellsLinesComeAfterTheProgramsLinesWrittenBefore) {
    const stdfs::path opener = root_.path() / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\necho \"opened $1\"\n";
    ::chmod(opener.c_str(), 0755);
    ::setenv("PATH", (folder() + "/bin").c_str(), 1);
    std::fputs("the program's first line\n", log_);
    EXPECT_GT(shellExecute(u"open", u"https://example.org/"), 32);
    std::string expected = "the program's first line\nshell: xdg-open https://example.org/: opened https://example.org/\n";
    EXPECT_EQ(unstampedLog(), expected);
    EXPECT_TRUE(std::regex_search(logText(), std::regex("\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d shell: ")))
        << logText();
    stdfs::remove(opener);
    std::fputs("the program's second line\n", log_);
    EXPECT_EQ(shellExecute(u"open", u"https://example.org/"), SE_ERR_NOASSOC);
    std::fflush(log_);
    expected += "the program's second line\nshell: nothing opens https://example.org/: xdg-open is not on PATH\n";
    EXPECT_EQ(unstampedLog(), expected);
}

// An opener that finds nothing to open with (no browser) says so at length and ends with a
// failure: ShellExecute answers as Win32 does where nothing is associated, and the log gets one
// line with the last thing it said, not all of it.
TEST_F(ShellExecuteTest, AnOpenerThatFailsIsShellExecutesAnswerInOneLineOfTheLog) {
    const struct {
        const char* name;
        int code;
        INT_PTR answer;
    } cases[] = {
        {"nothing to open with", 3, SE_ERR_NOASSOC},
        {"no such file", 2, SE_ERR_FNF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path opener = root_.path() / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do echo \"trying $i\"; done\n"
                              << "echo \"no method available for $1\" >&2\nexit " << c.code << "\n";
        ::chmod(opener.c_str(), 0755);
        ::setenv("PATH", (folder() + "/bin").c_str(), 1);
        const std::string before = unstampedLog();
        EXPECT_EQ(shellExecute(u"open", u"https://example.org/"), c.answer);
        EXPECT_EQ(unstampedLog().substr(before.size()),
                  "shell: nothing opened https://example.org/: xdg-open ended with code " + std::to_string(c.code) +
                      ": no method available for https://example.org/\n");
    }
}

namespace {

// The "SigBlk:" and "SigIgn:" lines a started program reported, once it has.
std::string signalReport(const std::string& path) {
    std::string text;
    for (int i = 0; i < 2000 && std::count(text.begin(), text.end(), '\n') < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(path);
        std::ostringstream read;
        read << in.rdbuf();
        text = read.str();
    }
    return text;
}

// The panel's state when it opens a document: its stop signals blocked (in every thread, so one
// thread takes them), and here also one signal ignored; undone at the end of the scope.
class BlockedAndIgnoredSignals {
public:
    BlockedAndIgnoredSignals() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stops, &mask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGUSR1, &ignore, &usr1_);
    }
    ~BlockedAndIgnoredSignals() {
        sigaction(SIGUSR1, &usr1_, nullptr);
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }

private:
    sigset_t mask_;
    struct sigaction usr1_ {};
};

}  // namespace

// The opener, and all it starts, can be stopped: whatever the program blocks or ignores, it
// starts with no signal blocked and none ignored.
TEST_F(ShellExecuteTest, TheOpenerStartsWithNoSignalBlockedOrIgnored) {
    stdfs::create_symlink(SIGNAL_REPORT, root_.path() / "bin" / "xdg-open");
    ::setenv("PATH", (folder() + "/bin").c_str(), 1);
    const std::string report = folder() + "/signals.txt";
    ::setenv("ZT_SIGNAL_REPORT", report.c_str(), 1);
    {
        BlockedAndIgnoredSignals panel;
        // It ends with code 1, which ShellExecute answers as a failure: only how it started counts.
        EXPECT_EQ(shellExecute(u"open", u"T:\\Docs\\Manual.pdf"), SE_ERR_NOASSOC);
    }
    ::unsetenv("ZT_SIGNAL_REPORT");
    EXPECT_EQ(signalReport(report), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}
