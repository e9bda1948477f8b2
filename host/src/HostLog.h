#pragma once
// zt-kernel's log file: the driver's debug output and the host's own notes (a device's arrival
// and removal), each line stamped with the local time it was written at.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace host {

class HostLog {
public:
    // Takes the open log file; null for none, when every write goes nowhere.
    explicit HostLog(std::FILE* file);

    // Text in any pieces: a time stamp starts every line.
    void write(const std::string& text);

    // "2026-12-14 23:18:35.123 ": the stamp of the time now.
    static std::string stamp();

private:
    std::mutex mutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    bool atLineStart_ = true;
};

}  // namespace host
