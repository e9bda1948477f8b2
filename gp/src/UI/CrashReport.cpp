#include "QV/GP/CrashReport.h"

#include <dbghelp.h>
#include <windows.h>

namespace QV::GP {

namespace {

BOOL CALLBACK dumpCallback(PVOID, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT) {
    return input && input->CallbackType <= IncludeModuleCallback ? TRUE : FALSE;
}

}  // namespace

tCrashReportConfig& crashReportConfig() {
    static tCrashReportConfig config;
    return config;
}

LONG unhandledExceptionFilter(EXCEPTION_POINTERS* pointers) {
    bool invalidHandle = pointers && pointers->ExceptionRecord &&
                         pointers->ExceptionRecord->ExceptionCode == STATUS_INVALID_HANDLE;
    std::int32_t expected = 1;
    if (!invalidHandle && crashReportConfig().armed.compare_exchange_strong(expected, 2)) writeCrashReport(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

bool writeCrashReport(EXCEPTION_POINTERS* pointers) {
    tCrashReportConfig& config = crashReportConfig();
    bool result = true;
    if (config.dumpKinds & 2) result = writeMiniDump(config.fullDumpPath, FullDump, pointers);
    if ((config.dumpKinds & 1) && result) result = writeMiniDump(config.smallDumpPath, SmallDump, pointers);
    MessageBoxW(nullptr, config.reportText.c_str(), config.reportCaption.c_str(), MB_ICONHAND | MB_SYSTEMMODAL);
    return result;
}

bool writeMiniDump(const String& path, std::int32_t kind, EXCEPTION_POINTERS* pointers) {
    MINIDUMP_TYPE type;
    if (kind == SmallDump)
        type = MINIDUMP_TYPE(MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory);
    else if (kind == FullDump)
        type = MINIDUMP_TYPE(MiniDumpWithDataSegs | MiniDumpWithFullMemory | MiniDumpWithHandleData |
                             MiniDumpWithUnloadedModules | MiniDumpWithProcessThreadData);
    else
        return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    MINIDUMP_EXCEPTION_INFORMATION exception{GetCurrentThreadId(), pointers, FALSE};
    MINIDUMP_CALLBACK_INFORMATION callback{dumpCallback, nullptr};
    BOOL written = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                                     pointers ? &exception : nullptr, nullptr, &callback);
    CloseHandle(file);
    return written != FALSE;
}

}  // namespace QV::GP
