#pragma once
// An optional key/value store an application can install; the library owns it and deletes it
// in Deinit_GP after a flush.
#include "QV/GP/String.h"

#include <memory>

namespace QV::GP {

class SettingsProvider {
public:
    virtual ~SettingsProvider() = default;
    // True when the setting was found.
    virtual bool get(const char* name, String& value, int kind) = 0;
    virtual void flush() = 0;
};

// Replaces (and deletes) the installed provider.
void installSettingsProvider(std::unique_ptr<SettingsProvider> provider);

// Asks the provider; on a miss, or without one, defaultText is widened into value and the
// result is false.
bool getSetting(const char* name, const char* defaultText, String& value, int kind);

}  // namespace QV::GP
