#pragma once
// The registry store behind both stand-ins: a per-user and a per-machine hive, kept under the
// platform root. Key paths are relative to the hive root, separated by '\', and compared
// without regard to letter case (keeping the case they were first written with); value names
// likewise. Data is kept as raw bytes with its type, exactly as written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct RegistryNamedValue {
    std::u16string name;
    RegistryValue value;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    virtual bool keyExists(RegistryHive hive, const std::u16string& path) = 0;
    // Creates the key and its missing parents; false when the hive cannot be written.
    virtual bool createKey(RegistryHive hive, const std::u16string& path) = 0;
    virtual std::optional<RegistryValue> queryValue(RegistryHive hive, const std::u16string& path,
                                                    const std::u16string& name) = 0;
    // Makes the key and its missing parents too, when the hive lost them since the key was
    // opened; false when the hive cannot be written.
    virtual bool setValue(RegistryHive hive, const std::u16string& path, const std::u16string& name,
                          const RegistryValue& value) = 0;
    // Several values of one key as one change: after a failure or a kill either all of them are
    // stored or none is. False (and none stored) when the hive cannot be written.
    virtual bool setValues(RegistryHive hive, const std::u16string& path, const std::vector<RegistryNamedValue>& values) = 0;
    // False when the key or the value does not exist.
    virtual bool deleteValue(RegistryHive hive, const std::u16string& path, const std::u16string& name) = 0;

    // The store of the process, over the hive files under platformRoot().
    static RegistryStore& instance();
};

// What the store tells a user: a damaged hive or change log (what was kept and where the damaged
// file was put), a change it could not store (the key, the file and the system's reason), a hive
// it could not read. Each cause is told once per run, as one line starting "registry: ", to the
// sink (the program's log, and standard error if it wants it there too); standard error when no
// sink is set. The sink is called under the store's report lock, from any thread that writes.
using RegistryReportSink = std::function<void(const std::string& line)>;
void setRegistryReportSink(RegistryReportSink sink);

}  // namespace platform
