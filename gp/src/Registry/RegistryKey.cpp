#include "QV/GP/RegistryKey.h"

#include "QV/GP/Elevation.h"
#include "QV/GP/TextConversion.h"
#include "Registry/ElevatedHelper.h"
#include "Registry/RegistryLock.h"

#include <vector>

namespace QV::GP {

namespace {

bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A string value read in two calls (size, then data) and taken up to its first zero unit. The
// stored data need not be terminated: the buffer has room for a terminator of its own.
bool readString(HKEY key, const String& name, String& value) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !isTextType(type))
        return false;
    std::vector<char16_t> units(size / 2 + 2, u'\0');
    DWORD room = size;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &room) !=
            ERROR_SUCCESS ||
        !isTextType(type))
        return false;
    units[std::min<std::size_t>(room / 2, units.size() - 1)] = u'\0';
    value = units.data();
    return true;
}

bool readDword(HKEY key, const char16_t* name, std::uint32_t& value) {
    DWORD type = 0, size = 4, data = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return false;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) return false;
    value = data;
    return true;
}

bool holdsValue(HKEY key, const char16_t* name) {
    DWORD type = 0, size = 0;
    return RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size != 0 &&
           (isTextType(type) || type == REG_DWORD);
}

bool startsWithSoftware(const String& path) {
    static const String software = u"software\\";
    if (path.size() < software.size()) return false;
    for (std::size_t i = 0; i < software.size(); ++i) {
        char16_t c = path[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
        if (c != software[i]) return false;
    }
    return true;
}

}  // namespace

RegistryKey::~RegistryKey() { release(); }

void RegistryKey::release() {
    close();
    flags_ = 0;
}

void RegistryKey::close() {
    DETAIL::RegistryLockGuard guard;
    if (flags_ & Read && flags_ & Merged) {
        for (HKEY& key : mergedKeys_) {
            if (key) RegCloseKey(key);
            key = nullptr;
        }
    } else if (handle_) {
        RegFlushKey(handle_);
        RegCloseKey(handle_);
    }
    handle_ = nullptr;
    root_ = nullptr;
    path_.clear();
    parentPath_.clear();
    leafName_.clear();
    viaHelper_ = false;
    flags_ = 0;
    rootKind_ = NoRoot;
}

void RegistryKey::flush() {
    DETAIL::RegistryLockGuard guard;
    if (handle_ && (flags_ & (Write | Create))) RegFlushKey(handle_);
}

bool RegistryKey::openMerged() {
    const struct {
        HKEY root;
        REGSAM view;
        bool skip;
    } sources[3] = {{HKEY_CURRENT_USER, KEY_WOW64_64KEY, (flags_ & MergedSkipUser) != 0},
                    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, false},
                    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, false}};
    for (int i = 0; i < 3; ++i) {
        if (sources[i].skip) continue;
        if (RegOpenKeyExW(sources[i].root, path_.c_str(), 0, KEY_READ | sources[i].view, &mergedKeys_[i]) !=
            ERROR_SUCCESS) {
            mergedKeys_[i] = nullptr;
            continue;
        }
        if (!handle_) {
            handle_ = mergedKeys_[i];
            root_ = sources[i].root;
        }
    }
    return handle_ != nullptr;
}

bool RegistryKey::open(const String& path, std::uint32_t flags) {
    close();
    DETAIL::RegistryLockGuard guard;
    if ((flags & Elevated) && isProcessElevated()) flags &= ~Elevated;
    flags_ = flags;
    if ((flags & Read) && (flags & Merged)) {
        path_ = path;
        return openMerged();
    }
    REGSAM access = (flags & Create) ? KEY_ALL_ACCESS : (flags & Write) ? KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY : KEY_READ;
    REGSAM view = (flags & View32) ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    eRootKind machineKind = (flags & View32) ? Machine32 : Machine64;
    if (flags & CurrentUser) {
        path_ = path;
        root_ = HKEY_CURRENT_USER;
        if (openUnder(HKEY_CURRENT_USER, access | KEY_WOW64_64KEY, User, false)) return true;
    } else if (flags & LocalMachine) {
        path_ = path;
        root_ = HKEY_LOCAL_MACHINE;
        rootKind_ = Machine64;
        if (flags & Elevated) {
            viaHelper_ = true;
            if (flags & View32) {
                rootKind_ = Machine32;
                if (startsWithSoftware(path_)) path_ = u"Software\\Wow6432Node\\" + path_.substr(9);
            }
            std::size_t slash = path_.rfind(u'\\');
            parentPath_ = slash == String::npos ? String() : path_.substr(0, slash);
            leafName_ = slash == String::npos ? path_ : path_.substr(slash + 1);
            return DETAIL::ElevatedHelper::probe(*this);  // each later operation attaches it anew
        }
        if (openUnder(HKEY_LOCAL_MACHINE, access | view, machineKind, false)) return true;
    }
    if (flags & Create) {
        if (flags & CurrentUser) {
            if (openUnder(HKEY_CURRENT_USER, KEY_ALL_ACCESS, User, true)) return true;
        } else if (flags & LocalMachine) {
            path_ = path;
            root_ = HKEY_LOCAL_MACHINE;
            rootKind_ = Machine64;
            if (openUnder(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS | view, machineKind, true)) return true;
        }
    }
    close();
    return false;
}

bool RegistryKey::openUnder(HKEY root, REGSAM access, eRootKind kind, bool create) {
    LSTATUS status = create ? RegCreateKeyExW(root, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                              &handle_, nullptr)
                            : RegOpenKeyExW(root, path_.c_str(), 0, access, &handle_);
    if (status != ERROR_SUCCESS) {
        handle_ = nullptr;
        return false;
    }
    rootKind_ = kind;
    return true;
}

int RegistryKey::openHandles(HKEY* handles) const {
    if ((flags_ & Read) && (flags_ & Merged)) {
        int n = 0;
        for (HKEY key : mergedKeys_)
            if (key) handles[n++] = key;
        return n;
    }
    if (!handle_) return 0;
    handles[0] = handle_;
    return 1;
}

bool RegistryKey::getString(const char* name, String& value) {
    DETAIL::RegistryLockGuard guard;
    String wide = widen(name);
    HKEY handles[3];
    int n = openHandles(handles);
    for (int i = 0; i < n; ++i)
        if (readString(handles[i], wide, value)) return true;
    if (n == 0 && viaHelper_) return DETAIL::ElevatedHelper::getString(*this, wide, value);
    return false;
}

bool RegistryKey::getDword(const char16_t* name, std::uint32_t& value) {
    DETAIL::RegistryLockGuard guard;
    HKEY handles[3];
    int n = openHandles(handles);
    for (int i = 0; i < n; ++i)
        if (readDword(handles[i], name, value)) return true;
    if (n == 0 && viaHelper_) return DETAIL::ElevatedHelper::getDword(*this, name, value);
    return false;
}

bool RegistryKey::getBool(const char* name, bool& value) {
    std::uint32_t dword = 0;
    if (!getDword(widen(name).c_str(), dword)) return false;
    value = dword != 0;
    return true;
}

bool RegistryKey::valueExists(const char16_t* name) {
    DETAIL::RegistryLockGuard guard;
    HKEY handles[3];
    int n = openHandles(handles);
    for (int i = 0; i < n; ++i)
        if (holdsValue(handles[i], name)) return true;
    if (n == 0 && viaHelper_) {
        std::uint32_t dword;
        String text;
        return DETAIL::ElevatedHelper::getDword(*this, name, dword) || DETAIL::ElevatedHelper::getString(*this, name, text);
    }
    return false;
}

bool RegistryKey::setString(const char* name, const String& value) {
    DETAIL::RegistryLockGuard guard;
    String wide = widen(name);
    if (viaHelper_) return DETAIL::ElevatedHelper::setString(*this, wide, value);
    if (!handle_) return false;
    return RegSetValueExW(handle_, wide.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool RegistryKey::setBool(const char* name, bool value) {
    DETAIL::RegistryLockGuard guard;
    DWORD data = value ? 1 : 0;
    if (viaHelper_) return DETAIL::ElevatedHelper::setDword(*this, widen(name), data);
    if (!handle_) return false;
    return RegSetValueExA(handle_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool RegistryKey::deleteValue(const char16_t* name) {
    DETAIL::RegistryLockGuard guard;
    if (flags_ & Elevated) return viaHelper_ && DETAIL::ElevatedHelper::deleteValue(*this, name);
    if (!handle_) return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(handle_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    return RegDeleteValueW(handle_, name) == ERROR_SUCCESS;
}

}  // namespace QV::GP
