// URLs and documents opened with the desktop's opener, as a real run's ShellExecute does.
#include "shell32/DesktopOpener.h"

#include "kernel32/ReportLog.h"
#include "kernel32/files/FileSystem.h"
#include "platform/DesktopOpener.h"
#include "platform/Spawn.h"
#include "platform/Text.h"

#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The opener in a session of its own (it may outlive this process), started afresh (no signal
// blocked or ignored), its input empty, its output in the program's log; reaped once it ends. The error number of a failed start, or 0.
int startOpener(const std::string& target) {
    std::string program = kOpener, argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const SpawnAttributes attributes(POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int failed = 0;
    openerLog().withDescriptor([&](int fd) {
        if (fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, fd, 1);
            posix_spawn_file_actions_adddup2(&actions, fd, 2);
        }
        failed = posix_spawnp(&pid, kOpener, &actions, attributes.get(), argv, environ);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return failed;
    std::thread([pid] {
        int status;
        ::waitpid(pid, &status, 0);
    }).detach();
    return 0;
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
    const int failed = startOpener(target);
    if (failed == 0) return kStarted;
    if (failed == ENOENT)
        report("nothing opens " + target + ": " + kOpener + " is not on PATH");
    else
        report("cannot start " + std::string(kOpener) + " for " + target + ": " + std::strerror(failed));
    return SE_ERR_NOASSOC;
}

}  // namespace shell32
}  // namespace platform
