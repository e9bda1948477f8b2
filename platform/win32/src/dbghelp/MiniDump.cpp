// MiniDumpWriteDump: asks the callback about each callback type, writes a placeholder into the
// file and records the call.
#include <dbghelp.h>
#include <windows.h>

#include "kernel32/files/FileObject.h"
#include "platform/testing/minidump.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

std::mutex mutex;
std::vector<platform::testing::MiniDumpCall> calls;
bool fails = false;

bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

namespace platform::testing {

std::vector<MiniDumpCall> miniDumpCalls() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
}

void clearMiniDumpCalls() {
    std::lock_guard<std::mutex> guard(mutex);
    calls.clear();
}

void setMiniDumpFails(bool value) {
    std::lock_guard<std::mutex> guard(mutex);
    fails = value;
}

}  // namespace platform::testing

BOOL WINAPI MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                              PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam, PMINIDUMP_USER_STREAM_INFORMATION,
                              PMINIDUMP_CALLBACK_INFORMATION CallbackParam) {
    auto file = platform::win32::lookupHandle<platform::win32::FileObject>(hFile);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::testing::MiniDumpCall call{ProcessId, static_cast<DWORD>(DumpType), ExceptionParam != nullptr,
                                         ExceptionParam ? ExceptionParam->ThreadId : 0, {}};
    if (CallbackParam && CallbackParam->CallbackRoutine) {
        for (ULONG type = ModuleCallback; type <= MemoryCallback; ++type) {
            MINIDUMP_CALLBACK_INPUT input{};
            input.ProcessId = ProcessId;
            input.ProcessHandle = hProcess;
            input.CallbackType = type;
            MINIDUMP_CALLBACK_OUTPUT output{};
            call.callbackAnswers.push_back(CallbackParam->CallbackRoutine(CallbackParam->CallbackParam, &input, &output));
        }
    }
    std::lock_guard<std::mutex> guard(mutex);
    calls.push_back(call);
    if (fails) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    char text[96];
    std::snprintf(text, sizeof text, "MINIDUMP placeholder: process %u, type 0x%x\n", static_cast<unsigned>(ProcessId),
                  static_cast<unsigned>(DumpType));
    if (!writeAll(file->fd(), text)) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}
