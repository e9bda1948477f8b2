#pragma once
// The road of per-machine keys through the elevated registry helper. The helper object is not
// built in this system: attaching it fails, so every elevated operation fails outright.
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::GP {
class RegistryKey;
}

namespace QV::GP::DETAIL {

struct ElevatedHelper {
    static bool probe(const RegistryKey&) { return false; }
    static bool getString(const RegistryKey&, const String&, String&) { return false; }
    static bool getDword(const RegistryKey&, const char16_t*, std::uint32_t&) { return false; }
    static bool setString(const RegistryKey&, const String&, const String&) { return false; }
    static bool setDword(const RegistryKey&, const String&, std::uint32_t) { return false; }
    static bool deleteValue(const RegistryKey&, const char16_t*) { return false; }
};

}  // namespace QV::GP::DETAIL
