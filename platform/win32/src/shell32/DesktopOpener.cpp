// URLs and documents opened with the desktop's opener, as a real run's ShellExecute does.
#include "shell32/DesktopOpener.h"

#include "kernel32/ReportLog.h"
#include "kernel32/files/FileSystem.h"
#include "platform/DesktopOpener.h"
#include "platform/Spawn.h"
#include "platform/Text.h"

#include <shellapi.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

constexpr char kOpener[] = "xdg-open";
// What a started opener answers: any value above 32 is success.
constexpr INT_PTR kStarted = 42;

kernel32::ReportLog& openerLog() {
    static auto* log = new kernel32::ReportLog;
    return *log;
}

// "https:", "mailto:", ...: a scheme of two characters or more, so that "C:\..." stays a path.
bool isUrl(const std::u16string& text) {
    auto isAlpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    std::size_t n = 0;
    while (n < text.size() && (isAlpha(text[n]) || (n > 0 && ((text[n] >= u'0' && text[n] <= u'9') ||
                                                              text[n] == u'+' || text[n] == u'-' || text[n] == u'.'))))
        ++n;
    return n >= 2 && n < text.size() && text[n] == u':';
}

bool isOpenVerb(const std::u16string& verb) {
    if (verb.empty()) return true;  // the default verb
    const std::u16string open = u"open";
    if (verb.size() != open.size()) return false;
    for (std::size_t i = 0; i < verb.size(); ++i)
        if ((verb[i] | 0x20) != open[i]) return false;
    return true;
}

// One line on standard error and in the program's log.
void report(const std::string& text) { openerLog().report("shell", text); }

// How long ShellExecute waits for the opener to say whether it could open what it was given:
// one that finds nothing to open with ends at once, while one that runs the browser itself may
// run as long as the browser does.
constexpr auto kOpenerAnswer = std::chrono::seconds(3);

// The last line the opener wrote that says something: what a failing one says last is why.
std::string lastLine(const std::string& output) {
    std::size_t end = output.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const std::size_t start = output.find_last_of('\n', end);
    return output.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// What an opener that ended said, as one line of the log; its answer as ShellExecute gives it.
INT_PTR openerEnded(const std::string& target, int status, const std::string& output) {
    const std::string said = lastLine(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!said.empty()) report(std::string(kOpener) + " " + target + ": " + said);
        return kStarted;
    }
    const std::string how = WIFEXITED(status) ? "ended with code " + std::to_string(WEXITSTATUS(status))
                                              : "was ended by signal " + std::to_string(WTERMSIG(status));
    report("nothing opened " + target + ": " + kOpener + " " + how + (said.empty() ? "" : ": " + said));
    // xdg-open's code 2: the file is not there.
    return WIFEXITED(status) && WEXITSTATUS(status) == 2 ? SE_ERR_FNF : SE_ERR_NOASSOC;
}

// Reads what is there to read now; false once the opener closed its output.
bool readSome(int fd, std::string& output) {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // Only the end matters (the last line); a chatty opener keeps no more than that.
            output.append(buffer, static_cast<std::size_t>(n));
            if (output.size() > 8192) output.erase(0, output.size() - 4096);
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

// The opener in a session of its own (it may outlive this process), started afresh (no signal
// blocked or ignored), its input empty, its output kept to say in one line of the log what it
// said. Waits a while for it to end, so that a failure is ShellExecute's answer; one still
// running then is left to end by itself, and said in the log if it fails later. *failedStart:
// the error number of a failed start, else 0.
INT_PTR startOpener(const std::string& target, int* failedStart) {
    std::string program = kOpener, argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *failedStart = errno;
        return SE_ERR_NOASSOC;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    const SpawnAttributes attributes(POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    *failedStart = posix_spawnp(&pid, kOpener, &actions, attributes.get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (*failedStart) {
        ::close(out[0]);
        return SE_ERR_NOASSOC;
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string output;
    bool open = true;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + kOpenerAnswer;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (open) readSome(out[0], output);
            ::close(out[0]);
            return openerEnded(target, status, output);
        }
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            ::poll(&p, 1, 20);
            open = readSome(out[0], output);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::thread([pid, fd = out[0], open, target, output = std::move(output)]() mutable {
        bool reading = open;
        while (reading) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            reading = readSome(fd, output);
        }
        ::close(fd);
        int ended = 0;
        ::waitpid(pid, &ended, 0);
        openerEnded(target, ended, output);
    }).detach();
    return kStarted;
}

}  // namespace

void setOpenerLog(std::FILE* file) { openerLog().set(file); }

namespace shell32 {

INT_PTR openWithDesktop(const std::u16string& verb, const std::u16string& file) {
    if (!isOpenVerb(verb)) return SE_ERR_NOASSOC;
    std::string target;
    if (isUrl(file)) {
        target = utf16ToUtf8(file);
    } else {
        const DWORD error = win32::fs::resolveExisting(file, target);
        if (error == ERROR_PATH_NOT_FOUND) return SE_ERR_PNF;
        if (error != ERROR_SUCCESS) return SE_ERR_FNF;
    }
    int failed = 0;
    const INT_PTR answer = startOpener(target, &failed);
    if (failed == 0) return answer;
    if (failed == ENOENT)
        report("nothing opens " + target + ": " + kOpener + " is not on PATH");
    else
        report("cannot start " + std::string(kOpener) + " for " + target + ": " + std::strerror(failed));
    return SE_ERR_NOASSOC;
}

}  // namespace shell32
}  // namespace platform
