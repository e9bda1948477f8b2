#pragma once
// The crash reporter: once armed, the first unhandled exception writes the configured minidumps
// and tells the user. Nothing in this system arms it.
#include "QV/GP/String.h"

#include <excpt.h>

#include <atomic>
#include <cstdint>

namespace QV::GP {

struct tCrashReportConfig {
    std::atomic<std::int32_t> armed{0};  // 1 armed, 2 already fired, anything else off
    std::uint32_t dumpKinds = 0;         // bit 0: the small dump; bit 1: the full dump
    String smallDumpPath;
    String fullDumpPath;
    String reportText;
    String reportCaption;
};
tCrashReportConfig& crashReportConfig();

enum eDumpKind : std::int32_t { SmallDump = 1, FullDump = 2 };

// Always EXCEPTION_CONTINUE_SEARCH: the exception goes on to the next handler.
LONG unhandledExceptionFilter(EXCEPTION_POINTERS* pointers);
bool writeCrashReport(EXCEPTION_POINTERS* pointers);
bool writeMiniDump(const String& path, std::int32_t kind, EXCEPTION_POINTERS* pointers);

}  // namespace QV::GP
