#pragma once
// For tests and benchmarks: starts a program as posix_spawn would, with one difference that
// posix_spawn cannot make: the system ends the program when the test program that started it
// ends, however that ends. A test program killed at its time-out, by Ctrl+C or by a sanitizer's
// report runs no destructor, and what it started would otherwise stay up: holding the test's
// output pipe (so CTest waits on it), its sockets and its simulated devices.
//
// The parent-death signal is tied to the thread that starts the program, not to the process: start
// from a thread that lives as long as the program does (a test's main thread, which ends with the
// test program), never from a helper thread that ends before.
//
// The program starts as from a shell, with no signal blocked and every signal at its default
// action, whatever the test program blocks or ignores.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::testing {

enum class eProcessGroup { Parents, Own };

// A descriptor the program gets: `target` opened on `path` with `flags` (and `mode` where it is
// made), or, with an empty path, a copy of this process's descriptor `source`.
struct tChildFile {
    int target = -1;
    std::string path;
    int flags = O_RDONLY;
    int source = -1;
    mode_t mode = 0600;
};

struct tChildStart {
    // The program first: a name without a slash is looked for in PATH.
    std::vector<std::string> arguments;
    // "NAME=value" each; empty: this process's own environment.
    std::vector<std::string> environment;
    std::vector<tChildFile> files;
    // The folder it starts in; empty: this process's.
    std::string folder;
    eProcessGroup group = eProcessGroup::Parents;
    // What the program gets when the starting thread ends: SIGTERM lets it end in order; a
    // program that may ignore that, and holds nothing that needs an orderly end, takes SIGKILL.
    // 0: none, for a program that ends by other means and must not be ended first.
    int parentDeathSignal = SIGTERM;
};

namespace DETAIL {

// Where the descriptor the child tells its failure on waits: above any number it puts a file at.
constexpr int kAboveAll = 64;

struct tPrepared {
    std::vector<char*> argv, envp;
    pid_t parent = 0;
    int told = -1;
};

// In the new process, up to the program's start: system calls alone, as after a fork in a program
// with threads.
[[noreturn]] inline void becomeProgram(const tChildStart& how, const tPrepared& prepared) {
    // From here on the system tells it of the starting thread's end; an end before is seen here.
    int failure = ::prctl(PR_SET_PDEATHSIG, how.parentDeathSignal) == 0 ? 0 : errno;
    if (::getppid() != prepared.parent) ::_exit(127);
    if (failure == 0 && how.group == eProcessGroup::Own && ::setpgid(0, 0) != 0) failure = errno;
    if (failure == 0 && !how.folder.empty() && ::chdir(how.folder.c_str()) != 0) failure = errno;
    for (const tChildFile& file : how.files) {
        if (failure != 0) break;
        if (file.path.empty()) {
            if (file.source == file.target) {
                if (::fcntl(file.source, F_SETFD, 0) != 0) failure = errno;
            } else if (::dup2(file.source, file.target) < 0) {
                failure = errno;
            }
            continue;
        }
        const int fd = ::open(file.path.c_str(), file.flags, file.mode);
        if (fd < 0) failure = errno;
        else if (fd != file.target && (::dup2(fd, file.target) < 0 || ::close(fd) != 0)) failure = errno;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    // Refused for SIGKILL, SIGSTOP and those the C library keeps for itself: none is changed.
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (failure == 0) {
        ::execvpe(prepared.argv[0], prepared.argv.data(), prepared.envp.data());
        failure = errno;
    }
    [[maybe_unused]] const ssize_t n = ::write(prepared.told, &failure, sizeof failure);
    ::_exit(127);
}

}  // namespace DETAIL

// Starts the program; 0 and its process id in *pid, else the error number why it did not start
// (then nothing runs).
inline int spawnTied(const tChildStart& how, pid_t* pid) {
    if (how.arguments.empty()) return EINVAL;
    DETAIL::tPrepared prepared;
    for (const std::string& a : how.arguments) prepared.argv.push_back(const_cast<char*>(a.c_str()));
    prepared.argv.push_back(nullptr);
    if (how.environment.empty()) {
        for (char** e = environ; *e; ++e) prepared.envp.push_back(*e);
    } else {
        for (const std::string& e : how.environment) prepared.envp.push_back(const_cast<char*>(e.c_str()));
    }
    prepared.envp.push_back(nullptr);
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) return errno;
    prepared.told = ::fcntl(told[1], F_DUPFD_CLOEXEC, DETAIL::kAboveAll);
    ::close(told[1]);
    if (prepared.told < 0) {
        const int error = errno;
        ::close(told[0]);
        return error;
    }
    prepared.parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) DETAIL::becomeProgram(how, prepared);
    const int forkError = errno;
    ::close(prepared.told);
    if (child < 0) {
        ::close(told[0]);
        return forkError;
    }
    // Nothing to read once the program has started: the pipe closes with its start.
    int failure = 0;
    ssize_t n;
    while ((n = ::read(told[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        ::waitpid(child, nullptr, 0);
        return failure;
    }
    *pid = child;
    return 0;
}

}  // namespace platform::testing
