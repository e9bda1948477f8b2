// The shell: ShellExecute hands what it is asked to open to the desktop's opener, or, when a test
// says so, records it and answers the test's result, running nothing. The task bar's place is
// the test's.
#include <shellapi.h>

#include "platform/Text.h"
#include "shell32/DesktopOpener.h"
#include "platform/testing/shell.h"

#include <mutex>

namespace {

// One per process, guarded by its mutex; mode starts at Opens, so ShellExecute runs the opener
// until a test sets another mode.
struct Shell {
    std::mutex mutex;
    platform::testing::eShellExecute mode = platform::testing::eShellExecute::Opens;
    std::vector<platform::testing::tShellCall> calls;
    // Queued answers, taken front first, one per recorded call.
    std::deque<INT_PTR> results;
    bool hasTaskbar = false;
    RECT taskbar{};
};

Shell& shell() {
    // Made once and never destroyed, so it can still be used while static objects are being
    // destroyed.
    static Shell* s = new Shell;
    return *s;
}

// A null pointer gives an empty string; for the verb, openWithDesktop takes that as the default
// verb.
std::u16string text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string text(LPCSTR s) { return s ? platform::utf8ToUtf16(s) : std::u16string(); }

HINSTANCE execute(platform::testing::tShellCall call) {
    Shell& s = shell();
    std::unique_lock<std::mutex> g(s.mutex);
    if (s.mode == platform::testing::eShellExecute::Opens) {
        // The lock is released first, since the opener can take up to three seconds to answer and
        // the test setters would wait that long.
        g.unlock();
        return reinterpret_cast<HINSTANCE>(platform::shell32::openWithDesktop(call.verb, call.file));
    }
    s.calls.push_back(std::move(call));
    // With no queued answer a recorded call succeeds; 42 is above 32, like the opener's own
    // success answer.
    INT_PTR result = 42;
    if (!s.results.empty()) {
        result = s.results.front();
        s.results.pop_front();
    }
    return reinterpret_cast<HINSTANCE>(result);
}

}  // namespace

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                               INT nShowCmd) {
    return execute({text(lpOperation), text(lpFile), text(lpParameters), text(lpDirectory), nShowCmd});
}

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                               INT nShowCmd) {
    // Both entry points record the same tShellCall; the narrow strings are read as UTF-8.
    return execute({text(lpOperation), text(lpFile), text(lpParameters), text(lpDirectory), nShowCmd});
}

UINT_PTR WINAPI SHAppBarMessage(DWORD dwMessage, PAPPBARDATA pData) {
    Shell& s = shell();
    std::lock_guard<std::mutex> g(s.mutex);
    // Only the task bar's position is answered, and only after setTaskbar was given a rectangle.
    if (dwMessage != ABM_GETTASKBARPOS || !pData || !s.hasTaskbar) return FALSE;
    pData->rc = s.taskbar;
    return TRUE;
}

namespace platform::testing {

void setShellExecute(eShellExecute mode) {
    std::lock_guard<std::mutex> g(shell().mutex);
    shell().mode = mode;
}

void setTaskbar(const RECT* rect) {
    std::lock_guard<std::mutex> g(shell().mutex);
    shell().hasTaskbar = rect != nullptr;
    // A null rectangle clears only the flag; the old rectangle stays but is no longer reported.
    if (rect) shell().taskbar = *rect;
}

std::vector<tShellCall> shellCalls() {
    std::lock_guard<std::mutex> g(shell().mutex);
    return shell().calls;
}

void clearShellCalls() {
    std::lock_guard<std::mutex> g(shell().mutex);
    shell().calls.clear();
    // Queued answers go too, so a test starts over with the default answer.
    shell().results.clear();
}

void answerShellExecute(std::vector<INT_PTR> results) {
    std::lock_guard<std::mutex> g(shell().mutex);
    // Replaces any answers still queued rather than adding to them.
    shell().results.assign(results.begin(), results.end());
}

}  // namespace platform::testing
