// SHGetFolderPathW over a map of special folders: the user's XDG folders by default, the
// machine-wide ones below the platform root; tests set their own.
#include <shlobj.h>

#include "kernel32/files/FileSystem.h"
#include "platform/PlatformRoot.h"
#include "platform/testing/files.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace {

std::string home() { return platform::homeFolder(); }

// A folder of the user's XDG configuration (user-dirs.dirs): lines of the form
// XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string fromUserDirs(const std::string& variable) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::ifstream file((config && *config ? std::string(config) : home() + "/.config") + "/user-dirs.dirs");
    std::string line, prefix = variable + "=\"";
    while (std::getline(file, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0) value = home() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return std::string();
}

// The folder from the environment, else from the user's XDG configuration, else below home.
std::string xdg(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && *v) return v;
    std::string configured = fromUserDirs(variable);
    return configured.empty() ? home() + "/" + fallback : configured;
}

std::u16string windows(const std::string& linuxPath) { return platform::win32::fs::toWindowsPath(linuxPath); }

std::map<int, std::u16string> defaults() {
    std::string root = platform::platformRoot();
    return {
        {CSIDL_PROFILE, windows(home())},
        {CSIDL_PERSONAL, windows(xdg("XDG_DOCUMENTS_DIR", "Documents"))},
        {CSIDL_MYMUSIC, windows(xdg("XDG_MUSIC_DIR", "Music"))},
        {CSIDL_MYPICTURES, windows(xdg("XDG_PICTURES_DIR", "Pictures"))},
        {CSIDL_APPDATA, windows(xdg("XDG_CONFIG_HOME", ".config"))},
        {CSIDL_LOCAL_APPDATA, windows(xdg("XDG_DATA_HOME", ".local/share"))},
        {CSIDL_PROGRAM_FILES, windows(root + "/Program Files")},
        {CSIDL_PROGRAM_FILES_COMMON, windows(root + "/Program Files/Common Files")},
        {CSIDL_COMMON_DOCUMENTS, windows(root + "/Users/Public/Documents")},
    };
}

std::mutex mutex;
std::map<int, std::u16string> overrides;

}  // namespace

namespace platform::testing {

void setSpecialFolder(int csidl, const std::u16string& windowsPath) {
    std::lock_guard<std::mutex> guard(mutex);
    overrides[csidl] = windowsPath;
}

void resetSpecialFolders() {
    std::lock_guard<std::mutex> guard(mutex);
    overrides.clear();
}

}  // namespace platform::testing

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
    if (!pszPath) return E_INVALIDARG;
    int id = csidl & ~CSIDL_FLAG_MASK;
    std::u16string path;
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto it = overrides.find(id);
        if (it != overrides.end()) {
            path = it->second;
        } else {
            auto all = defaults();
            auto d = all.find(id);
            if (d != all.end()) path = d->second;
        }
    }
    if (path.empty()) return E_INVALIDARG;
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();  // no trailing separator
    if (path.size() >= MAX_PATH) return E_FAIL;
    std::copy(path.begin(), path.end(), pszPath);
    pszPath[path.size()] = u'\0';
    return S_OK;
}
