#pragma once
// zt-kernel's log file: the driver's debug output and the host's own notes (a device's arrival
// and removal), each line stamped with the local time it was written at.
#include <fstream>
#include <mutex>
#include <string>

namespace platform::host {

class HostLog {
public:
    // Appends to the file at path (made if missing), which only this user may read.
    explicit HostLog(const std::string& path);

    // Text in any pieces: a time stamp starts every line.
    void write(const std::string& text);

    // "2026-12-14 23:18:35.123 ": the stamp of the time now.
    static std::string stamp();

private:
    std::mutex mutex_;
    std::ofstream file_;
    bool atLineStart_ = true;
};

}  // namespace platform::host
