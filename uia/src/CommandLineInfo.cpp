#include "QV/UIA/CommandLineInfo.h"

#include <windows.h>

namespace QV::UIA {
namespace {

std::uint32_t switchValue(const GP::String& text) {
    if (text == u"register" || text == u"regserver") return +eShellCommand::Register;
    if (text == u"unregister" || text == u"unregserver") return +eShellCommand::Unregister;
    if (text == u"p") return +eShellCommand::Print;
    if (text == u"pt") return +eShellCommand::PrintTo;
    return 0;
}

// The long form of a path; the text itself when there is none.
GP::String longForm(const GP::String& text) {
    WCHAR buffer[MAX_PATH];
    const DWORD n = GetLongPathNameW(text.c_str(), buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? GP::String(buffer, n) : text;
}

}  // namespace

bool CommandLineInfo::parseParam(const GP::String& text, bool isSwitch, bool isLast) {
    bool accepted = true;
    if (isSwitch) {
        lastSwitch = switchValue(text);
        shellCommand |= lastSwitch;
    } else if (lastSwitch == 0 || lastSwitch == +eShellCommand::Print) {
        fileName = longForm(text);
    } else if (lastSwitch == +eShellCommand::PrintTo) {
        GP::String* slot = printerName.empty() ? &printerName
                           : driverName.empty() ? &driverName
                           : portName.empty()   ? &portName
                                                : nullptr;
        if (slot)
            *slot = longForm(text);
        else
            accepted = false;
    } else {
        accepted = false;
    }
    if (isLast && shellCommand == +eShellCommand::New)
        shellCommand = fileName.empty() ? +eShellCommand::None : +eShellCommand::Open;
    return accepted;
}

}  // namespace QV::UIA
