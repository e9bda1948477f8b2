// GetFileAttributesW/ExW and the folder search FindFirstFileW/FindNextFileW/FindClose.
#include "kernel32/files/FileObject.h"
#include "kernel32/files/FileSystem.h"

#include "platform/Text.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace {

namespace fs = platform::win32::fs;

FILETIME fileTime(const timespec& t) {
    constexpr std::uint64_t epochDifference = 11644473600ull;  // 1601-01-01 to 1970-01-01, seconds
    std::uint64_t ticks = (static_cast<std::uint64_t>(t.tv_sec) + epochDifference) * 10000000ull + t.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// What the find and attribute calls report of one entry.
struct Info {
    DWORD attributes = 0;
    FILETIME created{}, accessed{}, written{};
    std::uint64_t size = 0;
};

bool infoOf(const std::string& linuxPath, const std::u16string& name, Info& info) {
    struct stat st;
    if (::stat(linuxPath.c_str(), &st) != 0) return false;
    bool folder = S_ISDIR(st.st_mode);
    info.attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (fs::isHiddenName(name) && name != u"." && name != u"..") info.attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!info.attributes) info.attributes = FILE_ATTRIBUTE_NORMAL;
    info.created = fileTime(st.st_ctim);
    info.accessed = fileTime(st.st_atim);
    info.written = fileTime(st.st_mtim);
    info.size = folder ? 0 : static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::u16string lastName(const std::string& linuxPath) {
    return platform::utf8ToUtf16(linuxPath.substr(linuxPath.find_last_of('/') + 1));
}

// A path that ends in a separator names a folder; anything else there is not found.
DWORD attributesOf(LPCWSTR path, Info& info) {
    if (!path) return ERROR_INVALID_PARAMETER;
    std::u16string text = path;
    std::string linuxPath;
    if (DWORD error = fs::resolveExisting(text, linuxPath)) return error;
    if (!infoOf(linuxPath, fs::isDriveRoot(text) ? u"" : lastName(linuxPath), info)) return ERROR_FILE_NOT_FOUND;
    bool trailing = !text.empty() && (text.back() == u'\\' || text.back() == u'/');
    if (trailing && !(info.attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_INVALID_NAME;
    return ERROR_SUCCESS;
}

// Wildcard match without regard to case: '*' any run, '?' one unit.
bool wildcardMatch(const std::u16string& pattern, const std::u16string& name) {
    std::size_t p = 0, n = 0, star = std::u16string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || platform::upperCase(pattern[p]) == platform::upperCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// As on Windows, "name.*" also matches a name without any dot ("*.*" matches everything).
bool matches(const std::u16string& pattern, const std::u16string& name) {
    if (wildcardMatch(pattern, name)) return true;
    return pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0 &&
           name.find(u'.') == std::u16string::npos && wildcardMatch(pattern.substr(0, pattern.size() - 2), name);
}

struct Found {
    std::u16string name;
    Info info;
};

class SearchObject : public platform::Object {
public:
    const char* typeName() const override { return "Search"; }
    std::vector<Found> entries;
    std::size_t next = 0;
};

void fill(const Found& found, WIN32_FIND_DATAW& data) {
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = found.info.attributes;
    data.ftCreationTime = found.info.created;
    data.ftLastAccessTime = found.info.accessed;
    data.ftLastWriteTime = found.info.written;
    data.nFileSizeHigh = static_cast<DWORD>(found.info.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(found.info.size);
    std::size_t n = std::min<std::size_t>(found.name.size(), MAX_PATH - 1);
    std::copy(found.name.begin(), found.name.begin() + n, data.cFileName);
}

DWORD search(const std::u16string& path, std::vector<Found>& out) {
    std::size_t cut = path.find_last_of(u"\\/");
    std::u16string last = cut == std::u16string::npos ? path : path.substr(cut + 1);
    if (last.empty()) return ERROR_FILE_NOT_FOUND;  // a folder path with its separator matches nothing
    std::u16string folderText = cut == std::u16string::npos ? u"." : path.substr(0, cut + 1);
    if (cut == std::u16string::npos && path.size() >= 2 && path[1] == u':') {
        folderText = path.substr(0, 2);
        last = path.substr(2);
    }
    std::string folder;
    if (fs::resolveExisting(folderText, folder) != ERROR_SUCCESS) return ERROR_PATH_NOT_FOUND;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    bool pattern = last.find_first_of(u"*?") != std::u16string::npos;
    if (!pattern && !fs::isValidName(last)) return ERROR_INVALID_NAME;
    std::vector<fs::Entry> entries = fs::listFolder(folder);
    if (pattern && !fs::isDriveRoot(folderText) && folder != "/")
        entries.insert(entries.begin(), {fs::Entry{u".", "."}, fs::Entry{u"..", ".."}});
    std::u16string wanted = fs::upperCasedName(last);
    for (const fs::Entry& e : entries) {
        if (pattern ? !matches(last, e.name) : fs::upperCasedName(e.name) != wanted) continue;
        Found found{e.name, {}};
        if (infoOf(folder + "/" + e.linuxName, e.name, found.info)) out.push_back(std::move(found));
        if (!pattern) break;
    }
    return out.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
    Info info;
    if (DWORD error = attributesOf(lpFileName, info)) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    return info.attributes;
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
    if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Info info;
    if (DWORD error = attributesOf(lpFileName, info)) {
        SetLastError(error);
        return FALSE;
    }
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    data->dwFileAttributes = info.attributes;
    data->ftCreationTime = info.created;
    data->ftLastAccessTime = info.accessed;
    data->ftLastWriteTime = info.written;
    data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(info.size);
    return TRUE;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<SearchObject>();
    if (DWORD error = search(lpFileName, object->entries)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    fill(object->entries[0], *lpFindFileData);
    object->next = 1;
    return platform::win32::insertHandle(std::move(object));
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto object = platform::win32::lookupHandle<SearchObject>(hFindFile);
    if (!object || !lpFindFileData) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fill(object->entries[object->next++], *lpFindFileData);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    if (!platform::win32::lookupHandle<SearchObject>(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::HandleTable::instance().close(reinterpret_cast<platform::HandleValue>(hFindFile));
    return TRUE;
}
