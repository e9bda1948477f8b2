// Named clipboard formats: a session-wide table of names, compared without case, with ids from
// 0xC000 upwards. Names outlive every window, so a reset of the window manager keeps them.
#include <windows.h>

#include "platform/Text.h"
#include "platform/testing/dragdrop.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr UINT kFirstFormat = 0xC000;
constexpr UINT kLastFormat = 0xFFFF;
constexpr std::size_t kMaxName = 255;

struct tFormatNames {
    std::mutex mutex;
    std::map<std::string, UINT> ids;  // by upper-cased name
    int failures = 0;
};

tFormatNames& formatNames() {
    static tFormatNames instance;
    return instance;
}

// The id of a name, the A and W spellings sharing one table.
UINT registerFormat(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto& names = formatNames();
    std::lock_guard<std::mutex> g(names.mutex);
    if (names.failures > 0) {
        --names.failures;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (const auto it = names.ids.find(key); it != names.ids.end()) return it->second;
    const UINT id = kFirstFormat + static_cast<UINT>(names.ids.size());
    if (id > kLastFormat) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.ids.emplace(key, id);
    return id;
}

UINT refuseName() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

}  // namespace

void platform::testing::failClipboardFormats(int count) {
    std::lock_guard<std::mutex> g(formatNames().mutex);
    formatNames().failures = count;
}

UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat) {
    if (!lpszFormat || !*lpszFormat) return refuseName();
    std::string key(lpszFormat);
    return key.size() > kMaxName ? refuseName() : registerFormat(std::move(key));
}

UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat) {
    if (!lpszFormat || !*lpszFormat) return refuseName();
    const std::u16string name(lpszFormat);
    return name.size() > kMaxName ? refuseName() : registerFormat(platform::utf16ToUtf8(name));
}
