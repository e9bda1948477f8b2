#include "QV/GP/Log.h"

#include "QV/GP/TextConversion.h"

#include <cstring>
#include <set>

namespace QV::GP {
namespace {

struct State {
    Log::eMode mode = Log::eAlwaysOnOnly;
    std::set<std::string> channels;
    HANDLE console = nullptr;
};

State& state() {
    static State s;
    return s;
}

bool entryMatches(const std::string& entry, const char* name) {
    if (entry.empty() || std::strncmp(entry.c_str(), name, entry.size()) != 0) return false;
    const char next = name[entry.size()];
    return next == '\0' || next == '.';
}

bool listed(const char* name) {
    for (const std::string& entry : state().channels)
        if (entryMatches(entry, name)) return true;
    return false;
}

}  // namespace

bool Log::isChannelEnabled(const char* channel) {
    if (!channel || channel[0] == '\0' || channel[0] == '+') return true;
    switch (state().mode) {
        case eAlwaysOnOnly:
            return false;
        case eListed:
            return listed(channel[0] == '-' ? channel + 1 : channel);
        default:
            return channel[0] != '-' || listed(channel + 1);
    }
}

void Log::write(const char* channel, const char16_t* message, std::size_t length) {
    if (!isChannelEnabled(channel)) return;
    const char* name = channel && (channel[0] == '+' || channel[0] == '-') ? channel + 1 : channel;
    const bool named = name && name[0] != '\0';
    if (HANDLE console = state().console) {
        if (named) {
            WriteConsoleA(console, name, static_cast<DWORD>(std::strlen(name)), nullptr, nullptr);
            WriteConsoleA(console, ": ", 2, nullptr, nullptr);
        }
        WriteConsoleW(console, message, static_cast<DWORD>(length), nullptr, nullptr);
        WriteConsoleW(console, u"\n", 1, nullptr, nullptr);
        return;
    }
    String line;
    if (named) line = widen(name, std::strlen(name)) + u": ";
    line.append(message, length);
    line.push_back(u'\n');
    OutputDebugStringW(line.c_str());
}

void Log::setMode(eMode mode) { state().mode = mode; }

void Log::addChannel(const std::string& name) { state().channels.insert(name); }

void Log::clearChannels() { state().channels.clear(); }

void Log::setConsole(HANDLE console) { state().console = console; }

}  // namespace QV::GP
