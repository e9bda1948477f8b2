#include "QV/GP/SettingsProvider.h"

#include "Common/LibraryState.h"
#include "QV/GP/TextConversion.h"
#include "Registry/RegistryLock.h"

#include <cstring>

namespace QV::GP {

void installSettingsProvider(std::unique_ptr<SettingsProvider> provider) {
    DETAIL::libraryState().settingsProvider = std::move(provider);
}

bool getSetting(const char* name, const char* defaultText, String& value, int kind) {
    DETAIL::RegistryLockGuard guard;
    SettingsProvider* provider = DETAIL::libraryState().settingsProvider.get();
    if (provider && provider->get(name, value, kind)) return true;
    value = defaultText ? widen(defaultText, std::strlen(defaultText)) : String();
    return false;
}

}  // namespace QV::GP
