// The application's command line and its single-instance check.
#include "QV/UIA/Application.h"

#include "DETAIL/CommandLineArguments.h"
#include "QV/GP/FilePath.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/CommandLineInfo.h"
#include "QV/UIA/HandOverWindow.h"

#include <windows.h>

namespace QV::UIA {
namespace {

// Sends the path to the running instance, waiting for it no longer than the hand-over time-out
// so that a hung first instance cannot hang this one.
void handOver(HWND running, const GP::String& path) {
    COPYDATASTRUCT data{kHandOverDataId, static_cast<DWORD>(2 * (path.size() + 1)),
                        const_cast<char16_t*>(path.c_str())};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        kHandOverTimeout, &result);
}

}  // namespace

void Application::parseCommandLine(CommandLineInfo& info) {
    DETAIL::CommandLineArguments args;
    for (int i = 1; i < args.count(); ++i) {
        GP::String text(args[i]);
        const bool isSwitch = !text.empty() && (text[0] == u'-' || text[0] == u'/');
        if (isSwitch) text.erase(0, 1);
        info.parseParam(text, isSwitch, i == args.count() - 1);
    }
}

bool Application::checkSingleInstance(const char16_t* uniqueName, int mode) {
    if (!AppModule::getInstance() || !getInstance()) return true;
    HWND running = nullptr;
    if (createHandOverWindow(this, uniqueName, running) || !running) return true;
    {
        DETAIL::CommandLineArguments args;
        if (args.valid() && args.count() < 2 && mode == 1) return true;
        if (args.count() >= 2) {
            const GP::String first(args[1]);
            if (GP::FilePath(first).exists()) handOver(running, first);
        }
    }
    // Only a window of the process that owns the hand-over window is the running instance's.
    tInstanceSearch search{getName(), 0, nullptr};
    GetWindowThreadProcessId(running, &search.processId);
    EnumWindows(findRunningInstance, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
        if (IsIconic(search.found) || !IsWindowVisible(search.found)) ShowWindow(search.found, SW_RESTORE);
        SetForegroundWindow(search.found);
    }
    return false;
}

}  // namespace QV::UIA
