#pragma once
// For tests and benchmarks: starts a program as posix_spawn would, with one difference that
// posix_spawn cannot make: the system ends the program when the test program that started it
// ends, however that ends. A test program killed at its time-out, by Ctrl+C or by a sanitizer's
// report runs no destructor, and what it started would otherwise stay up: holding the test's
// output pipe (so CTest waits on it), its sockets and its simulated devices.
//
// platform/TiedStart.h starts it, and its rules hold: the signal follows the thread that starts the
// program (start from the test's main thread, which ends with the test program), and the program
// starts as from a shell, whatever the test program blocks or ignores.
#include "platform/TiedStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::testing {

enum class eProcessGroup { Parents, Own };

// A descriptor the program gets: `target` opened on `path` with `flags` (and `mode` where it is
// made; a relative path from the folder it starts in), or, with an empty path, a copy of this
// process's descriptor `source`; a source that an earlier entry opens a path at is that file
// ({2, {}, 0, 1} after a path at 1: standard error to the same file as the output).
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

// Starts the program; 0 and its process id in *pid, else the error number why it did not start
// (then nothing runs).
inline int spawnTied(const tChildStart& how, pid_t* pid) {
    tTiedStart start;
    start.arguments = how.arguments;
    if (how.environment.empty()) {
        for (char** e = environ; *e; ++e) start.environment.emplace_back(*e);
    } else {
        start.environment = how.environment;
    }
    start.folder = how.folder;
    start.group = how.group == eProcessGroup::Own ? eTiedGroup::Own : eTiedGroup::Starters;
    start.parentDeathSignal = how.parentDeathSignal;
    std::vector<int> opened, openedAt;
    int failure = 0;
    for (const tChildFile& file : how.files) {
        if (file.path.empty()) {
            int source = file.source;
            for (std::size_t i = 0; i < opened.size(); ++i)
                if (openedAt[i] == source) source = opened[i];
            start.descriptors.emplace_back(file.target, source);
            continue;
        }
        const std::string path = file.path[0] == '/' || how.folder.empty() ? file.path : how.folder + "/" + file.path;
        const int fd = ::open(path.c_str(), file.flags | O_CLOEXEC, file.mode);
        if (fd < 0) {
            failure = errno;
            break;
        }
        opened.push_back(fd);
        openedAt.push_back(file.target);
        start.descriptors.emplace_back(file.target, fd);
    }
    if (failure == 0) failure = startTied(start, pid);
    for (const int fd : opened) ::close(fd);
    return failure;
}

}  // namespace platform::testing
