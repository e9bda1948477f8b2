#include "kernel32/files/FileSystem.h"

#include "platform/Text.h"
#include "platform/Text.h"
#include "platform/testing/files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::win32::fs {

namespace {

std::mutex mutex;

std::map<char16_t, Drive>& table() {
    static auto* drives = new std::map<char16_t, Drive>{{u'Z', Drive{u'Z', "/", DRIVE_FIXED, true}}};
    return *drives;
}

std::function<bool(const std::u16string&)>& hiddenRule() {
    static auto* rule = new std::function<bool(const std::u16string&)>;
    return *rule;
}

char16_t upperLetter(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c; }

std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path split into the Linux folder it starts from and its components.
struct Parsed {
    std::string base;
    std::vector<std::u16string> parts;
    DWORD error = ERROR_SUCCESS;
};

Parsed parse(std::u16string path) {
    Parsed p;
    std::replace(path.begin(), path.end(), u'/', u'\\');
    if (path.compare(0, 4, u"\\\\?\\") == 0) path.erase(0, 4);
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == u':') {
        auto drive = findDrive(path[0]);
        if (!drive) {
            p.error = ERROR_PATH_NOT_FOUND;
            return p;
        }
        p.base = drive->root;
        start = 2;
    } else if (!path.empty() && path[0] == u'\\') {
        if (path.size() > 1 && path[1] == u'\\') {  // network paths are not served
            noteNetworkPath(path);
            p.error = ERROR_BAD_NETPATH;
            return p;
        }
        p.base = "/";
    } else {
        p.base = ".";
    }
    std::vector<std::u16string> parts;
    for (std::size_t i = start; i <= path.size();) {
        std::size_t end = std::min(path.find(u'\\', i), path.size());
        std::u16string part = path.substr(i, end - i);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            if (!isValidName(part)) {
                p.error = ERROR_INVALID_NAME;
                return p;
            }
            parts.push_back(std::move(part));
        }
        i = end + 1;
    }
    p.parts = std::move(parts);
    return p;
}

// The Linux name of a folder's entry called name, in any letter case; the exact name first.
std::optional<std::string> findEntry(const std::string& folder, const std::u16string& name) {
    std::string exact = utf16ToUtf8(name);
    struct stat st;
    if (::lstat(join(folder, exact).c_str(), &st) == 0) return exact;
    std::u16string wanted = upperCasedName(name);
    for (const Entry& e : listFolder(folder))
        if (upperCasedName(e.name) == wanted) return e.linuxName;
    return std::nullopt;
}

// Resolves every component but the last `keep`; answers the folder reached.
DWORD walk(const Parsed& p, std::size_t count, std::string& out) {
    out = p.base;
    for (std::size_t i = 0; i < count; ++i) {
        if (!isDirectory(out)) return ERROR_PATH_NOT_FOUND;
        auto name = findEntry(out, p.parts[i]);
        if (!name) return ERROR_PATH_NOT_FOUND;
        out = join(out, *name);
    }
    return isDirectory(out) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::vector<Drive> drives() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<Drive> out;
    for (auto& [letter, drive] : table()) out.push_back(drive);
    return out;
}

std::optional<Drive> findDrive(char16_t letter) {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = table().find(upperLetter(letter));
    if (it == table().end()) return std::nullopt;
    return it->second;
}

bool isValidName(const std::u16string& name) {
    for (char16_t c : name)
        if (c < 32 || c == 0xFFFD || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos)
            return false;
    return true;
}

bool isHiddenName(const std::u16string& name) {
    std::lock_guard<std::mutex> guard(mutex);
    if (hiddenRule()) return hiddenRule()(name);
    return !name.empty() && name[0] == u'.';
}

std::u16string upperCasedName(const std::u16string& name) { return upperCased(name); }

DWORD resolveExisting(const std::u16string& path, std::string& linuxPath) {
    Parsed p = parse(path);
    if (p.error) return p.error;
    if (p.parts.empty()) {
        linuxPath = p.base;
        return isDirectory(p.base) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    }
    std::string folder;
    if (DWORD error = walk(p, p.parts.size() - 1, folder)) return error;
    auto name = findEntry(folder, p.parts.back());
    if (!name) return ERROR_FILE_NOT_FOUND;
    linuxPath = join(folder, *name);
    return ERROR_SUCCESS;
}

DWORD resolveForCreate(const std::u16string& path, std::string& linuxPath, bool& exists) {
    Parsed p = parse(path);
    exists = false;
    if (p.error) return p.error;
    if (p.parts.empty()) return ERROR_ACCESS_DENIED;  // a drive's root is no file
    std::string folder;
    if (DWORD error = walk(p, p.parts.size() - 1, folder)) return error;
    auto name = findEntry(folder, p.parts.back());
    exists = name.has_value();
    linuxPath = join(folder, name ? *name : utf16ToUtf8(p.parts.back()));
    return ERROR_SUCCESS;
}

std::u16string toWindowsPath(const std::string& linuxPath) {
    const Drive* best = nullptr;
    std::lock_guard<std::mutex> guard(mutex);
    for (auto& [letter, drive] : table()) {
        const std::string& root = drive.root;
        bool under = root == "/" || linuxPath == root ||
                     (linuxPath.compare(0, root.size(), root) == 0 && linuxPath[root.size()] == '/');
        if (under && (!best || root.size() > best->root.size())) best = &drive;
    }
    if (!best) return utf8ToUtf16(linuxPath);
    std::string rest = best->root == "/" ? linuxPath : linuxPath.substr(best->root.size());
    std::u16string out{best->letter, u':'};
    out += utf8ToUtf16(rest.empty() ? "/" : rest);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

std::vector<Entry> listFolder(const std::string& linuxFolder) {
    std::vector<Entry> out;
    DIR* dir = ::opendir(linuxFolder.c_str());
    if (!dir) return out;
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::u16string wide = utf8ToUtf16(name);
        if (!isValidName(wide) || utf16ToUtf8(wide) != name) continue;  // no Windows name for it
        out.push_back(Entry{std::move(wide), std::move(name)});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        auto ua = upperCased(a.name), ub = upperCased(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    return out;
}

bool isDriveRoot(const std::u16string& path) {
    return (path.size() == 2 || (path.size() == 3 && (path[2] == u'\\' || path[2] == u'/'))) && path[1] == u':';
}

}  // namespace platform::win32::fs

namespace platform::testing {

using platform::win32::fs::Drive;

void setDrive(char letter, const std::string& linuxRoot, unsigned type, bool mediumPresent) {
    std::lock_guard<std::mutex> guard(platform::win32::fs::mutex);
    char16_t l = platform::win32::fs::upperLetter(static_cast<char16_t>(letter));
    platform::win32::fs::table()[l] = Drive{l, linuxRoot, type, mediumPresent};
}

void removeDrive(char letter) {
    std::lock_guard<std::mutex> guard(platform::win32::fs::mutex);
    platform::win32::fs::table().erase(platform::win32::fs::upperLetter(static_cast<char16_t>(letter)));
}

void resetDrives() {
    std::lock_guard<std::mutex> guard(platform::win32::fs::mutex);
    platform::win32::fs::table() = {{u'Z', Drive{u'Z', "/", DRIVE_FIXED, true}}};
}

void setHiddenRule(std::function<bool(const std::u16string& name)> rule) {
    std::lock_guard<std::mutex> guard(platform::win32::fs::mutex);
    platform::win32::fs::hiddenRule() = std::move(rule);
}

}  // namespace platform::testing
