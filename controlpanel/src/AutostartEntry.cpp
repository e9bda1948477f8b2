#include "AutostartEntry.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV::autostart {

namespace {

constexpr const char* kFileName = "zt1cpl.desktop";

std::string folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the desktops ignore it.
    if (config && config[0] == '/') return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/autostart";
}

// One argument of Exec: quoted, with the characters that stay special in quotes escaped, then
// as a string of the file, whose own escapes double a backslash and name a tab or a line break; a
// field code's % doubled.
std::string execArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\t') value += "\\t";
        else if (c == '\n') value += "\\n";
        else if (c == '\r') value += "\\r";
        else if (c == '%') value += "%%";
        else value += c;
    }
    return value;
}

// Makes the folder and its parents where they are missing, private to this user.
bool makeFolders(const std::string& path, std::string& error) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string entryPath() { return folder() + "/" + kFileName; }

std::string runProgram() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string build = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    build = build.substr(0, build.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    return build + "/run/zt-run";
}

std::vector<std::string> runCommand(const std::string& root) { return {"env", "ZT_PLATFORM_ROOT=" + root, runProgram()}; }

std::string entryText(const std::vector<std::string>& command) {
    std::string exec;
    for (const std::string& argument : command) exec += (exec.empty() ? "" : " ") + execArgument(argument);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zentrel Control Panel\n"
           "Comment=Starts zt-kernel and the Zentrel control panel at login\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n";
}

bool exists() {
    struct stat st{};
    return ::stat(entryPath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool write(const std::vector<std::string>& command, std::string& error) {
    // The file's strings have escapes for a tab and a line break, and none for another control
    // character.
    for (const std::string& argument : command)
        for (const char c : argument)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                error = "a control character in \"" + argument + "\" cannot go in it";
                return false;
            }
    const std::string place = folder();
    if (!makeFolders(place, error)) return false;
    std::string fresh = place + "/." + kFileName + ".XXXXXX";
    const int fd = ::mkstemp(fresh.data());
    if (fd < 0) {
        error = "cannot write in " + place + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = entryText(command);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), entryPath().c_str()) != 0) {
        error = std::strerror(written ? errno : writeError);
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

bool remove(std::string& error) {
    if (::unlink(entryPath().c_str()) == 0 || errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
}

}  // namespace QV::autostart
