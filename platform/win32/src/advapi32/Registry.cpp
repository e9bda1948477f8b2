// The registry functions of advapi32 over the platform's registry store. An open key is an
// object of the handle table holding its hive, its path below the hive's root (after the
// 32-bit view's redirection) and the access it was opened with.
#include "advapi32/Elevation.h"
#include "platform/HandleTable.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"

#include <windows.h>

#include <cstring>
#include <memory>

namespace {

using platform::RegistryHive;
using platform::RegistryStore;

struct KeyObject : platform::Object {
    KeyObject(RegistryHive h, std::u16string p, REGSAM a) : hive(h), path(std::move(p)), access(a) {}
    const char* typeName() const override { return "Key"; }
    RegistryHive hive;
    std::u16string path;
    REGSAM access;
};

constexpr REGSAM writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The key a handle names: a predefined root (with the rights of the process on it) or an open
// key. Null for anything else.
std::shared_ptr<KeyObject> resolve(HKEY key);

std::u16string join(const std::u16string& path, LPCWSTR sub) {
    std::u16string tail = sub ? sub : u"";
    while (!tail.empty() && tail.front() == u'\\') tail.erase(0, 1);
    if (path.empty() || tail.empty()) return path + tail;
    return path + u"\\" + tail;
}

// The 32-bit view of the machine hive keeps its own Software key below Software\Wow6432Node.
std::u16string redirect(RegistryHive hive, REGSAM sam, std::u16string path) {
    if (hive != RegistryHive::LocalMachine || !(sam & KEY_WOW64_32KEY)) return path;
    std::u16string upper = platform::upperCased(path);
    static const std::u16string software = u"SOFTWARE";
    if (upper.compare(0, software.size(), software) != 0) return path;
    if (upper.size() > software.size() && upper[software.size()] != u'\\') return path;
    static const std::u16string node = u"SOFTWARE\\WOW6432NODE";
    if (upper.compare(0, node.size(), node) == 0 && (upper.size() == node.size() || upper[node.size()] == u'\\'))
        return path;
    return path.substr(0, software.size()) + u"\\Wow6432Node" + path.substr(software.size());
}

bool mayWrite(RegistryHive hive) {
    return hive == RegistryHive::CurrentUser || platform::win32::processIsElevated();
}

std::shared_ptr<KeyObject> resolve(HKEY key) {
    if (key == HKEY_CURRENT_USER) return std::make_shared<KeyObject>(RegistryHive::CurrentUser, u"", KEY_ALL_ACCESS);
    if (key == HKEY_LOCAL_MACHINE)
        return std::make_shared<KeyObject>(RegistryHive::LocalMachine, u"", mayWrite(RegistryHive::LocalMachine) ? KEY_ALL_ACCESS : KEY_READ);
    return platform::HandleTable::instance().lookupAs<KeyObject>(reinterpret_cast<platform::HandleValue>(key));
}

HKEY insertKey(RegistryHive hive, std::u16string path, REGSAM sam) {
    auto object = std::make_shared<KeyObject>(hive, std::move(path), sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return reinterpret_cast<HKEY>(platform::HandleTable::instance().insert(std::move(object)));
}

std::u16string valueName(LPCWSTR name) { return name ? name : u""; }

// Text in the process's ANSI code page, as the wide calls take it.
std::u16string widenAnsi(const char* text, std::size_t n) {
    if (n == 0) return u"";
    int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), out.data(), units);
    return out;
}

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto parent = resolve(hKey);
    if (!parent) return ERROR_INVALID_HANDLE;
    RegistryHive hive = parent->hive;
    std::u16string path = redirect(hive, samDesired, join(parent->path, lpSubKey));
    if (!RegistryStore::instance().keyExists(hive, path)) return ERROR_FILE_NOT_FOUND;
    if ((samDesired & writeRights) && !mayWrite(hive)) return ERROR_ACCESS_DENIED;
    *phkResult = insertKey(hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto parent = resolve(hKey);
    if (!parent) return ERROR_INVALID_HANDLE;
    RegistryHive hive = parent->hive;
    std::u16string path = redirect(hive, samDesired, join(parent->path, lpSubKey));
    auto& store = RegistryStore::instance();
    bool existed = store.keyExists(hive, path);
    if ((!existed || (samDesired & writeRights)) && !mayWrite(hive)) return ERROR_ACCESS_DENIED;
    if (!existed && !store.createKey(hive, path)) return ERROR_ACCESS_DENIED;
    if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = insertKey(hive, std::move(path), samDesired);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
    auto object = resolve(hKey);
    if (!object) return ERROR_INVALID_HANDLE;
    if (!(object->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    auto value = RegistryStore::instance().queryValue(object->hive, object->path, valueName(lpValueName));
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (lpType) *lpType = value->type;
    if (!lpcbData) return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(value->data.size());
    DWORD room = *lpcbData;
    *lpcbData = size;
    if (!lpData) return ERROR_SUCCESS;
    if (room < size) return ERROR_MORE_DATA;
    if (size) std::memcpy(lpData, value->data.data(), size);  // as stored: no terminator is added
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    auto object = resolve(hKey);
    if (!object) return ERROR_INVALID_HANDLE;
    if (!(object->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (cbData && !lpData) return ERROR_INVALID_PARAMETER;
    platform::RegistryValue value{dwType, std::vector<std::uint8_t>(lpData, lpData + (lpData ? cbData : 0))};
    // The key was there when it was opened; a hive that lost it since gets it again with the write.
    if (!RegistryStore::instance().setValue(object->hive, object->path, valueName(lpValueName), value))
        return ERROR_GEN_FAILURE;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
    std::u16string name = lpValueName ? widenAnsi(lpValueName, std::strlen(lpValueName)) : u"";
    if (!isText(dwType) || !lpData) return RegSetValueExW(hKey, name.c_str(), Reserved, dwType, lpData, cbData);
    // Text data is stored wide, as the wide call would have written it.
    std::u16string text = widenAnsi(reinterpret_cast<const char*>(lpData), cbData);
    return RegSetValueExW(hKey, name.c_str(), Reserved, dwType, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    auto object = resolve(hKey);
    if (!object) return ERROR_INVALID_HANDLE;
    if (!(object->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    auto& store = RegistryStore::instance();
    std::u16string name = valueName(lpValueName);
    if (!store.queryValue(object->hive, object->path, name)) return ERROR_FILE_NOT_FOUND;
    return store.deleteValue(object->hive, object->path, name) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
    // Every write of the store is already on disk when it returns.
    return resolve(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    auto value = reinterpret_cast<platform::HandleValue>(hKey);
    if (!platform::HandleTable::instance().lookupAs<KeyObject>(value)) return ERROR_INVALID_HANDLE;
    return platform::HandleTable::instance().close(value) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
