#pragma once
// The road of per-machine keys through the elevated registry helper: each operation attaches
// the calling thread's helper to the key (selecting its parent, then opening its leaf), calls
// one method and detaches it again. An operation succeeds when every call answered S_OK.
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::GP {
class RegistryKey;
}

namespace QV::GP::DETAIL {

struct ElevatedHelper {
    // Attaches and detaches: whether the key can be reached through the helper.
    static bool probe(const RegistryKey& key);
    static bool getString(const RegistryKey& key, const String& name, String& value);
    static bool getDword(const RegistryKey& key, const char16_t* name, std::uint32_t& value);
    static bool setString(const RegistryKey& key, const String& name, const String& value);
    static bool setDword(const RegistryKey& key, const String& name, std::uint32_t value);
    static bool deleteValue(const RegistryKey& key, const char16_t* name);
};

}  // namespace QV::GP::DETAIL
