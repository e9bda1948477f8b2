// The program module's resources: the tables that zt_add_resources compiled into the executable.
#include "platform/Resources.h"

#include "kernel32/modules/Modules.h"
#include "platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace platform::win32 {

namespace {

std::mutex mutex;

std::vector<const ResourceEntry*>& entries() {
    static auto* all = new std::vector<const ResourceEntry*>;
    return *all;
}

// A key as the lookup compares it: an integer id, or an upper-cased name.
struct Key {
    unsigned id = 0;
    std::u16string name;
};

Key keyOf(LPCWSTR text) {
    Key key;
    if (IS_INTRESOURCE(text)) {
        key.id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(text));
        return key;
    }
    std::u16string s = text;
    if (s.size() > 1 && s[0] == u'#') {
        unsigned long id = 0;
        bool digits = true;
        for (std::size_t i = 1; i < s.size() && digits; ++i) {
            digits = s[i] >= u'0' && s[i] <= u'9';
            id = id * 10 + (s[i] - u'0');
            if (id > 0xFFFF) digits = false;
        }
        if (digits) {
            key.id = static_cast<unsigned>(id);
            return key;
        }
    }
    key.name = upperCased(s);
    return key;
}

bool matches(const Key& key, const char16_t* name, unsigned id) {
    return name ? key.id == 0 && key.name == upperCased(name) : key.id != 0 && key.id == id;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const ResourceEntry* table, std::size_t count) {
    std::lock_guard<std::mutex> guard(mutex);
    for (std::size_t i = 0; i < count; ++i) entries().push_back(&table[i]);
}

const ResourceEntry* findResource(HMODULE module, LPCWSTR type, LPCWSTR name) {
    if (!isProgramModule(module) || !type || !name) return nullptr;
    Key typeKey = keyOf(type), nameKey = keyOf(name);
    std::lock_guard<std::mutex> guard(mutex);
    for (const ResourceEntry* e : entries())
        if (matches(typeKey, e->type, e->typeId) && matches(nameKey, e->name, e->nameId)) return e;
    return nullptr;
}

}  // namespace platform::win32

namespace {

using platform::win32::ResourceEntry;

// The narrow forms name their resources in ASCII; an integer id passes unchanged.
std::u16string widenName(LPCSTR text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    const ResourceEntry* e = platform::win32::findResource(hModule, lpType, lpName);
    if (!e) SetLastError(platform::win32::isProgramModule(hModule) ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e));
}

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
    std::u16string name, type;
    LPCWSTR n = IS_INTRESOURCE(lpName) ? reinterpret_cast<LPCWSTR>(lpName) : (name = widenName(lpName)).c_str();
    LPCWSTR t = IS_INTRESOURCE(lpType) ? reinterpret_cast<LPCWSTR>(lpType) : (type = widenName(lpType)).c_str();
    return FindResourceW(hModule, n, t);
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The bytes stay in the executable's read-only storage: a write through them faults.
    return const_cast<unsigned char*>(reinterpret_cast<const ResourceEntry*>(hResInfo)->data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
    if (!hResInfo) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<const ResourceEntry*>(hResInfo)->size);
}
