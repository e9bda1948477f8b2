// Icons: the system's application icon and the icon groups of the program's resources. A handle
// stands for its resource and size, so tests can tell which icon a window got.
#include "user32/UserState.h"

#include "platform/Resources.h"

#include <libloaderapi.h>

namespace platform::user32 {
namespace {

struct IconTable {
    std::mutex mutex;
    std::vector<testing::tIconIdentity> icons;  // handle = base + 4 * index
};

IconTable& table() {
    static IconTable* t = new IconTable;
    return *t;
}

constexpr std::uintptr_t kIconBase = 0x700000;

HICON handleFor(const testing::tIconIdentity& identity) {
    IconTable& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    for (size_t i = 0; i < t.icons.size(); ++i) {
        const auto& k = t.icons[i];
        if (k.system == identity.system && k.name == identity.name && k.id == identity.id && k.cx == identity.cx &&
            k.cy == identity.cy)
            return reinterpret_cast<HICON>(kIconBase + 4 * i);
    }
    t.icons.push_back(identity);
    return reinterpret_cast<HICON>(kIconBase + 4 * (t.icons.size() - 1));
}

HICON loadIcon(HINSTANCE instance, LPCWSTR name, int cx, int cy) {
    if (!instance) {
        if (IS_INTRESOURCE(name) && reinterpret_cast<ULONG_PTR>(name) == 32512)
            return handleFor({true, u"", 32512, 0, 0});
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const win32::ResourceEntry* entry = win32::findResource(instance, RT_GROUP_ICON, name);
    if (!entry) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return handleFor({false, entry->name ? entry->name : u"", entry->name ? 0u : entry->nameId, cx, cy});
}

}  // namespace
}  // namespace platform::user32

using namespace platform::user32;

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) { return loadIcon(hInstance, lpIconName, 0, 0); }

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT) {
    if (type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadIcon(hInst, name, cx, cy);
}

namespace platform::testing {

bool iconIdentity(HICON icon, tIconIdentity& identity) {
    IconTable& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    const auto value = reinterpret_cast<std::uintptr_t>(icon);
    if (value < kIconBase || (value - kIconBase) % 4 || (value - kIconBase) / 4 >= t.icons.size()) return false;
    identity = t.icons[(value - kIconBase) / 4];
    return true;
}

}  // namespace platform::testing
