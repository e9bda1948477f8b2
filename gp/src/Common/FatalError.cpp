#include "QV/GP/FatalError.h"

#include "Common/LibraryState.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/TextConversion.h"

#include <windows.h>

#include <cstdio>

namespace QV::GP {
namespace {
constexpr std::size_t kMaxReportUnits = 1023;
}

void setFatalHooks(FatalPreHook pre, FatalPostHook post) {
    DETAIL::LibraryState& state = DETAIL::libraryState();
    state.fatalPreHook = pre;
    state.fatalPostHook = post;
}

void fatalError(const char* sourceFile, int line, const char* text) {
    DETAIL::LibraryState& state = DETAIL::libraryState();
    // A report nested in two others (from a hook or the box) shows nothing more.
    if (InterlockedDecrement(&state.fatalDepth) + 1 < 0) {
        InterlockedIncrement(&state.fatalDepth);
        std::fflush(nullptr);
        ExitProcess(1);
    }
    if (state.fatalPreHook) state.fatalPreHook(sourceFile, line, text);

    const std::string report = text ? formatString("Error %s:%d\n\n%s", sourceFile, line, text)
                                    : formatString("Error %s:%d", sourceFile, line);
    String wide = widen(report);
    if (wide.size() > kMaxReportUnits) wide.resize(kMaxReportUnits);
    MessageBoxW(nullptr, wide.c_str(), state.applicationName.c_str(), MB_SETFOREGROUND | MB_TASKMODAL);

    if (state.fatalPostHook) state.fatalPostHook();
    // Flushed rather than closed: a test's ExitProcess hook may keep the process running.
    std::fflush(nullptr);
    ExitProcess(1);
}

}  // namespace QV::GP
