#pragma once
// Named diagnostic channels. A caller asks whether its channel is on before it formats a
// message, so messages of channels that are off cost nothing. A leading '+' marks a channel
// that is always on, a leading '-' one that is off unless listed. Lines go to the console when
// one is attached to the log, otherwise to the debugger output.
//
// The state is meant to be set up before other threads log; the filter reads it without a lock.
#include "QV/GP/String.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace QV::GP {

class Log {
public:
    enum eMode {
        eAlwaysOnOnly = 0,  // only unnamed, empty and '+' channels
        eListed = 1,        // '+' channels and the listed channels
        eAllButOff = 2,     // every channel without '-', and '-' channels that are listed
    };

    // A null or empty name is enabled.
    static bool isChannelEnabled(const char* channel);
    // Writes one line "channel: message" when the channel is enabled (without its '+' or '-').
    static void write(const char* channel, const char16_t* message, std::size_t length);
    static void write(const char* channel, const String& message) { write(channel, message.data(), message.size()); }

    static void setMode(eMode mode);
    // Listed names are kept in their sorted order, without prefix; an entry matches a name it
    // equals, or a name it begins up to a '.' ("GP" matches "GP.VolumeInfo", not "GPX").
    static void addChannel(const std::string& name);
    static void clearChannels();
    // A console output handle, or null for the debugger output.
    static void setConsole(HANDLE console);
};

}  // namespace QV::GP
