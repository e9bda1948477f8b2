/*
 * Writes a reported problem as "file: reason" in UTF-8 to stderr. When a log is open, it also
 * writes the line to the log with a local time stamp. Only the first report of a given file and
 * reason pair is written and returns true.
 */
#include "QV/Tessel/SkinReporter.h"

#include "QV/GP/TextConversion.h"

#include <chrono>
#include <ctime>

namespace QV::Tessel {
namespace {

// "2026-12-14 23:18:35 ": the local time now.
std::string stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return std::string(text, n);
}

}  // namespace

bool SkinReporter::report(const GP::String& file, const GP::String& reason) {
    // `emplace` fails for a pair already told, so a repeated report returns false and writes
    // nothing.
    if (!told_.emplace(file, reason).second) return false;
    const std::string line = GP::wideToUtf8((file + u": " + reason).c_str()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (log_) {
        std::fputs((stamp() + line).c_str(), log_);
        std::fflush(log_);
    }
    return true;
}

}  // namespace QV::Tessel
