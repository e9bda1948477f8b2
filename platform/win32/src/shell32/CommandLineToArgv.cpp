// CommandLineToArgvW. The program name ends at the first blank outside quotes and knows no
// escapes (a path may end in a backslash); the arguments follow the C run-time's rules: 2n
// backslashes before a quote give n backslashes and the quote opens or closes a quoted part,
// 2n+1 give n backslashes and a literal quote, backslashes before anything else stay as they are.
#include <windows.h>
#include <shellapi.h>

#include "platform/testing/commandline.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<int> failingSplits{0};

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string programName(const char16_t*& p) {
    std::u16string name;
    bool quoted = false;
    for (; *p && (quoted || !blank(*p)); ++p) {
        if (*p == u'"')
            quoted = !quoted;
        else
            name += *p;
    }
    return name;
}

std::u16string argument(const char16_t*& p) {
    std::u16string arg;
    bool quoted = false;
    while (*p && (quoted || !blank(*p))) {
        if (*p == u'\\') {
            size_t n = 0;
            for (; *p == u'\\'; ++p) ++n;
            if (*p != u'"') {
                arg.append(n, u'\\');
                continue;
            }
            arg.append(n / 2, u'\\');
            if (n % 2) {
                arg += u'"';
                ++p;
            }
            continue;
        }
        if (*p == u'"') {
            if (quoted && p[1] == u'"') {  // a doubled quote inside quotes is a literal one
                arg += u'"';
                p += 2;
                continue;
            }
            quoted = !quoted;
            ++p;
            continue;
        }
        arg += *p++;
    }
    return arg;
}

std::vector<std::u16string> split(const char16_t* p) {
    std::vector<std::u16string> args;
    if (!*p) {
        WCHAR program[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
        args.emplace_back(program, n);
        return args;
    }
    args.push_back(programName(p));
    for (;;) {
        while (blank(*p)) ++p;
        if (!*p) return args;
        args.push_back(argument(p));
    }
}

LPWSTR* fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

}  // namespace

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
    if (!lpCmdLine || !pNumArgs) return fail(ERROR_INVALID_PARAMETER);
    for (int n = failingSplits.load(); n > 0;)
        if (failingSplits.compare_exchange_weak(n, n - 1)) return fail(ERROR_NOT_ENOUGH_MEMORY);
    const std::vector<std::u16string> args = split(lpCmdLine);
    // One block: the pointers (and a null after the last), then the strings they point to.
    size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const std::u16string& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<LPWSTR*>(GlobalAlloc(GMEM_FIXED, bytes));
    if (!block) return nullptr;
    auto* text = reinterpret_cast<WCHAR*>(block + args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) {
        block[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
        text += args[i].size() + 1;
    }
    block[args.size()] = nullptr;
    *pNumArgs = static_cast<int>(args.size());
    return block;
}

void platform::testing::failCommandLineSplits(int count) { failingSplits = count; }
