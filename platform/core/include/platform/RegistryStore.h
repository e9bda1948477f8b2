#pragma once
// The registry store behind both stand-ins: a per-user and a per-machine hive, kept under the
// platform root. Key paths are relative to the hive root, separated by '\', and compared
// without regard to letter case (keeping the case they were first written with); value names
// likewise. Data is kept as raw bytes with its type, exactly as written.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    virtual bool keyExists(RegistryHive hive, const std::u16string& path) = 0;
    // Creates the key and its missing parents; false when the hive cannot be written.
    virtual bool createKey(RegistryHive hive, const std::u16string& path) = 0;
    virtual std::optional<RegistryValue> queryValue(RegistryHive hive, const std::u16string& path,
                                                    const std::u16string& name) = 0;
    // The key must exist; false when it does not or the hive cannot be written.
    virtual bool setValue(RegistryHive hive, const std::u16string& path, const std::u16string& name,
                          const RegistryValue& value) = 0;
    // False when the key or the value does not exist.
    virtual bool deleteValue(RegistryHive hive, const std::u16string& path, const std::u16string& name) = 0;

    // The store of the process, over the hive files under platformRoot().
    static RegistryStore& instance();
};

}  // namespace platform
