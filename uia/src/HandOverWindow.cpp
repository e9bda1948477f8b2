#include "QV/UIA/HandOverWindow.h"

#include "DETAIL/HandOverWindow.h"
#include "QV/GP/FilePath.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"

#include <windows.h>

#include <algorithm>

namespace QV::UIA {
namespace {

bool refusesHandOver(const Application& application) {
    switch (application.hostKind) {
    case 2: case 3: case 5: case 7: case 8: return true;
    default: return false;
    }
}

// Held by one starting instance at a time from its search for a running one until its own
// hand-over window exists, so that instances started together cannot all miss each other. The
// mutex shares the window's name: mutexes and windows are named apart. Without it (no runtime
// folder to keep it in) the search goes on unguarded.
class tStartGuard {
public:
    explicit tStartGuard(const char16_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {
        if (!mutex_) return;
        // An instance that ended while it held the mutex leaves it to the next one.
        const DWORD taken = WaitForSingleObject(mutex_, INFINITE);
        owned_ = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
    }
    ~tStartGuard() {
        if (!mutex_) return;
        if (owned_) ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    tStartGuard(const tStartGuard&) = delete;
    tStartGuard& operator=(const tStartGuard&) = delete;

private:
    HANDLE mutex_;
    bool owned_ = false;
};

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The text of a hand-over, or false when the record is not one: another identifier, no data, an
// odd or oversized byte count, or no terminating zero within the bytes given. Any process of the
// session may send WM_COPYDATA, so nothing here is trusted.
bool handOverText(const COPYDATASTRUCT* data, GP::String& text) {
    if (!data || data->dwData != kHandOverDataId || !data->lpData) return false;
    if (data->cbData % 2 || data->cbData < 2 || data->cbData > kMaxHandOverBytes) return false;
    const auto* chars = static_cast<const char16_t*>(data->lpData);
    const char16_t* end = chars + data->cbData / 2;
    const char16_t* zero = std::find(chars, end, u'\0');
    if (zero == end) return false;
    text.assign(chars, zero);
    return true;
}

}  // namespace

namespace DETAIL {

HWND& handOverWindow() {
    static HWND window = nullptr;
    return window;
}

}  // namespace DETAIL

bool isRemoteOrDevicePath(const GP::String& text) {
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) return true;
    return text.size() >= 4 && isSeparator(text[0]) && text[1] == u'?' && text[2] == u'?' && isSeparator(text[3]);
}

bool createHandOverWindow(Application* application, const char16_t* uniqueName, HWND& runningWindow) {
    HWND& window = DETAIL::handOverWindow();
    if (window) return true;
    tStartGuard guard(uniqueName);
    if (HWND found = FindWindowW(nullptr, uniqueName)) {
        runningWindow = found;
        return false;
    }
    window = CreateWindowExW(0, u"STATIC", uniqueName, 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&handOverWindowProc));
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(application));
    }
    return window != nullptr;
}

LRESULT CALLBACK handOverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProcW(window, message, wParam, lParam);
    auto* application = reinterpret_cast<Application*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!application || refusesHandOver(*application)) return 0;
    GP::String text;
    if (!handOverText(reinterpret_cast<const COPYDATASTRUCT*>(lParam), text) || text.empty()) return 0;
    // Refused before the existence test, which would already reach out to the host or device.
    if (isRemoteOrDevicePath(text)) return 0;
    GP::FilePath path(text);
    if (!path.exists()) return 0;
    return application->dispatch(+eEvent::OpenDocument, &path, 0) ? TRUE : FALSE;
}

BOOL CALLBACK findRunningInstance(HWND window, LPARAM lParam) {
    auto& search = *reinterpret_cast<tInstanceSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != search.processId) return TRUE;
    WCHAR title[512];
    const int n = GetWindowTextW(window, title, 512);
    if (n < 0 || GP::String(title, static_cast<size_t>(n)).compare(0, search.name.size(), search.name) != 0) return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace QV::UIA
