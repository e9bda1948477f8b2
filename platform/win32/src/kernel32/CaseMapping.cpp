#include "kernel32/CaseMapping.h"

#include "platform/Text.h"

char16_t platform::win32::toUpper(char16_t unit) { return platform::upperCase(unit); }

char16_t platform::win32::toLower(char16_t unit) { return platform::lowerCase(unit); }
