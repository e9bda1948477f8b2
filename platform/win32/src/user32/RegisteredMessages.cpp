// Registered window messages: numbers that programs agree on by name. They outlive the window
// manager's reset, as they outlive every program of a session.
#include <windows.h>

#include "user32/DesktopClient.h"

#include "platform/Text.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

struct MessageNames {
    std::mutex mutex;
    std::vector<std::u16string> names;  // index + kFirst is the message
};

MessageNames& names() {
    static MessageNames* n = new MessageNames;
    return *n;
}

}  // namespace

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // On a desktop of several processes, the broker numbers them for all.
    if (auto* desktop = platform::user32::DesktopClient::get()) {
        if (UINT number = desktop->registerMessage(lpString)) return number;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    MessageNames& n = names();
    std::lock_guard<std::mutex> g(n.mutex);
    const std::u16string name(lpString);
    for (size_t i = 0; i < n.names.size(); ++i)
        if (platform::equalsIgnoringCase(n.names[i], name)) return kFirst + static_cast<UINT>(i);
    if (n.names.size() > kLast - kFirst) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    n.names.push_back(name);
    return kFirst + static_cast<UINT>(n.names.size() - 1);
}
