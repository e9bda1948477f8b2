// Debugger output (standard error, and a capture for tests) and console output (standard output
// or standard error).
#include "kernel32/Handles.h"

#include "platform/Text.h"
#include "platform/testing/process.h"

#include <cstdio>
#include <mutex>

using namespace platform::win32;

namespace {

std::mutex outputMutex;
std::u16string& captured() {
    static std::u16string text;
    return text;
}

class Console : public platform::Object {
public:
    explicit Console(std::FILE* stream) : stream_(stream) {}
    const char* typeName() const override { return "Console"; }
    void write(const std::string& bytes) {
        std::lock_guard<std::mutex> g(outputMutex);
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
        std::fflush(stream_);
    }

private:
    std::FILE* stream_;
};

BOOL writeConsole(HANDLE handle, const std::string& bytes, DWORD count, LPDWORD written) {
    auto console = lookupHandle<Console>(handle);
    if (!console) return FALSE;
    console->write(bytes);
    if (written) *written = count;
    return TRUE;
}

}  // namespace

std::u16string platform::testing::debugOutput() {
    std::lock_guard<std::mutex> g(outputMutex);
    return captured();
}

void platform::testing::clearDebugOutput() {
    std::lock_guard<std::mutex> g(outputMutex);
    captured().clear();
}

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    if (!lpOutputString) return;
    const std::u16string text(lpOutputString);
    const std::string bytes = platform::utf16ToUtf8(text);
    std::lock_guard<std::mutex> g(outputMutex);
    captured() += text;
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    static const HANDLE output = insertHandle(std::make_shared<Console>(stdout));
    static const HANDLE error = insertHandle(std::make_shared<Console>(stderr));
    switch (nStdHandle) {
        case STD_OUTPUT_HANDLE:
            return output;
        case STD_ERROR_HANDLE:
            return error;
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI WriteConsoleA(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                          LPDWORD lpNumberOfCharsWritten, LPVOID) {
    const std::string bytes(static_cast<const char*>(lpBuffer), nNumberOfCharsToWrite);
    return writeConsole(hConsoleOutput, bytes, nNumberOfCharsToWrite, lpNumberOfCharsWritten);
}

BOOL WINAPI WriteConsoleW(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                          LPDWORD lpNumberOfCharsWritten, LPVOID) {
    const std::u16string text(static_cast<const char16_t*>(lpBuffer), nNumberOfCharsToWrite);
    return writeConsole(hConsoleOutput, platform::utf16ToUtf8(text), nNumberOfCharsToWrite, lpNumberOfCharsWritten);
}
