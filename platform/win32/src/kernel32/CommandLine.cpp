// GetCommandLineW: the program's path in Windows form, quoted, then its arguments, each quoted
// when it holds a blank or a quote, so that CommandLineToArgvW gives them back unchanged.
#include <windows.h>

#include "kernel32/files/FileSystem.h"
#include "platform/Text.h"
#include "platform/testing/commandline.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace {

std::u16string quoted(const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos) return argument;
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped with one more.
        out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    return out + u"\"";
}

std::u16string processCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    WCHAR program[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::u16string line = u"\"" + std::u16string(program, n) + u"\"";
    // The first entry is the program as the shell named it; the arguments follow.
    size_t at = all.find('\0');
    while (at != std::string::npos && at + 1 < all.size()) {
        const size_t end = all.find('\0', at + 1);
        line += u" " + quoted(platform::utf8ToUtf16(all.substr(at + 1, end - at - 1)));
        at = end;
    }
    return line;
}

struct CommandLine {
    std::mutex mutex;
    std::optional<std::u16string> text;
};

CommandLine& commandLine() {
    static CommandLine* c = new CommandLine;
    return *c;
}

}  // namespace

LPWSTR WINAPI GetCommandLineW() {
    CommandLine& c = commandLine();
    std::lock_guard<std::mutex> g(c.mutex);
    if (!c.text) c.text = processCommandLine();
    return c.text->data();
}

namespace platform::testing {

void setCommandLine(const std::u16string& text) {
    std::lock_guard<std::mutex> g(commandLine().mutex);
    commandLine().text = text;
}

void resetCommandLine() {
    std::lock_guard<std::mutex> g(commandLine().mutex);
    commandLine().text.reset();
}

}  // namespace platform::testing
