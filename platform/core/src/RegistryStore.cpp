#include "platform/RegistryStore.h"

#include "HiveFile.h"
#include "RegistryReport.h"
#include "platform/PlatformRoot.h"
#include "platform/RegistryStoreTesting.h"
#include "platform/Text.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

using DETAIL::Hive;
using DETAIL::HiveFile;
using DETAIL::RegistryChange;
using DETAIL::reportRegistryProblem;

// Removes trailing separators, collapses runs of them; the path of a key below the root.
std::u16string normalize(const std::u16string& path) {
    std::u16string out;
    for (char16_t u : path) {
        if (u == u'\\' && (out.empty() || out.back() == u'\\')) continue;
        out.push_back(u);
    }
    while (!out.empty() && out.back() == u'\\') out.pop_back();
    return out;
}

class FileRegistryStore : public RegistryStore {
public:
    explicit FileRegistryStore(const std::string& root)
        : user_(root + "/registry/user.hive"), machine_(root + "/registry/machine.hive") {}

    bool keyExists(RegistryHive hive, const std::u16string& path) override {
        std::u16string key = upperCased(normalize(path));
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) { return readable(hive, f, h) && (key.empty() || h->count(key) != 0); });
    }

    bool createKey(RegistryHive hive, const std::u16string& path) override {
        RegistryChange change{RegistryChange::Kind::CreateKey, normalize(path), {}, {}, {}};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) {
            if (!writable(hive, f, h, change)) return false;
            bool missing = false;
            for (std::size_t end = 0; end != std::u16string::npos && !change.path.empty() && !missing;) {
                end = change.path.find(u'\\', end + 1);
                missing = h->count(upperCased(change.path.substr(0, end))) == 0;
            }
            return !missing || commit(hive, f, change);
        });
    }

    std::optional<RegistryValue> queryValue(RegistryHive hive, const std::u16string& path,
                                            const std::u16string& name) override {
        std::u16string key = upperCased(normalize(path));
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) -> std::optional<RegistryValue> {
            if (!readable(hive, f, h)) return std::nullopt;
            auto k = h->find(key);
            if (k == h->end()) return std::nullopt;
            auto v = k->second.values.find(upperCased(name));
            if (v == k->second.values.end()) return std::nullopt;
            return v->second.value;
        });
    }

    bool setValue(RegistryHive hive, const std::u16string& path, const std::u16string& name,
                  const RegistryValue& value) override {
        RegistryChange change{RegistryChange::Kind::SetValue, normalize(path), name, value, {}};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) {
            // A key the hive lost since it was opened (its change log deleted or cut while a program
            // ran) comes back with the value, as the change makes it when it is applied.
            return writable(hive, f, h, change) && commit(hive, f, change);
        });
    }

    bool setValues(RegistryHive hive, const std::u16string& path, const std::vector<RegistryNamedValue>& values) override {
        RegistryChange change{RegistryChange::Kind::SetValues, normalize(path), {}, {}, values};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) { return writable(hive, f, h, change) && commit(hive, f, change); });
    }

    bool deleteValue(RegistryHive hive, const std::u16string& path, const std::u16string& name) override {
        RegistryChange change{RegistryChange::Kind::DeleteValue, normalize(path), name, {}, {}};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) {
            if (!writable(hive, f, h, change)) return false;
            auto k = h->find(upperCased(change.path));
            if (k == h->end() || k->second.values.count(upperCased(name)) == 0) return false;
            return commit(hive, f, change);
        });
    }

private:
    HiveFile& file(RegistryHive hive) { return hive == RegistryHive::CurrentUser ? user_ : machine_; }

    static std::string rootName(RegistryHive hive) {
        return hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    }

    // Under withHive: whether the hive could be read; told when it could not.
    static bool readable(RegistryHive hive, const HiveFile& f, const Hive* h) {
        if (h) return true;
        const std::string why = f.fault().empty() ? "unknown reason" : f.fault();
        reportRegistryProblem("read " + rootName(hive) + " " + why, "cannot read " + rootName(hive) + ": " + why);
        return false;
    }

    // Under withHive: whether a change can be made, the hive read. A hive that cannot be read
    // takes no change either: each key is told then as for any other failed write.
    static bool writable(RegistryHive hive, const HiveFile& f, const Hive* h, const RegistryChange& change) {
        if (h) return true;
        readable(hive, f, h);
        reportFailedWrite(hive, f, change);
        return false;
    }

    // Under withHive: the change written, or told (the key, the file and the system's reason) and
    // false.
    static bool commit(RegistryHive hive, HiveFile& f, const RegistryChange& change) {
        if (f.commit(change)) return true;
        reportFailedWrite(hive, f, change);
        return false;
    }

    // Once per key and cause.
    static void reportFailedWrite(RegistryHive hive, const HiveFile& f, const RegistryChange& change) {
        const std::string key = rootName(hive) + (change.path.empty() ? "" : "\\" + utf16ToUtf8(change.path));
        const std::string why = f.fault().empty() ? "unknown reason" : f.fault();
        reportRegistryProblem("write " + rootName(hive) + utf16ToUtf8(upperCased(change.path)) + " " + why, "cannot store a change to " + key + " in " + why);
    }

    HiveFile user_;
    HiveFile machine_;
};

}  // namespace

std::unique_ptr<RegistryStore> openRegistryStore(const std::string& root) {
    return std::make_unique<FileRegistryStore>(root);
}

RegistryStore& RegistryStore::instance() {
    // One store per platform root, so a test that points the root elsewhere gets fresh hives.
    static std::mutex mutex;
    static auto* stores = new std::map<std::string, std::unique_ptr<FileRegistryStore>>;
    std::lock_guard<std::mutex> guard(mutex);
    std::string root = platformRoot();
    auto& store = (*stores)[root];
    if (!store) store = std::make_unique<FileRegistryStore>(root);
    return *store;
}

}  // namespace platform
