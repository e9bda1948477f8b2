#pragma once
// Whether a process a test started, or one it must leave alone, is still running: a zombie, which
// has ended and waits only to be reaped, is not.
#include <fstream>
#include <string>
#include <sys/types.h>

inline bool isRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command's name in brackets, which may itself hold any character.
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}
