#include "platform/RegistryStore.h"

#include "HiveFile.h"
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
        return file(hive).withHive([&](const Hive* h) { return h && (key.empty() || h->count(key) != 0); });
    }

    bool createKey(RegistryHive hive, const std::u16string& path) override {
        RegistryChange change{RegistryChange::Kind::CreateKey, normalize(path), {}, {}};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) {
            if (!h) return false;
            bool missing = false;
            for (std::size_t end = 0; end != std::u16string::npos && !change.path.empty() && !missing;) {
                end = change.path.find(u'\\', end + 1);
                missing = h->count(upperCased(change.path.substr(0, end))) == 0;
            }
            return !missing || f.commit(change);
        });
    }

    std::optional<RegistryValue> queryValue(RegistryHive hive, const std::u16string& path,
                                            const std::u16string& name) override {
        std::u16string key = upperCased(normalize(path));
        return file(hive).withHive([&](const Hive* h) -> std::optional<RegistryValue> {
            if (!h) return std::nullopt;
            auto k = h->find(key);
            if (k == h->end()) return std::nullopt;
            auto v = k->second.values.find(upperCased(name));
            if (v == k->second.values.end()) return std::nullopt;
            return v->second.value;
        });
    }

    bool setValue(RegistryHive hive, const std::u16string& path, const std::u16string& name,
                  const RegistryValue& value) override {
        RegistryChange change{RegistryChange::Kind::SetValue, normalize(path), name, value};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) {
            if (!h) return false;
            if (!change.path.empty() && h->count(upperCased(change.path)) == 0) return false;
            return f.commit(change);
        });
    }

    bool deleteValue(RegistryHive hive, const std::u16string& path, const std::u16string& name) override {
        RegistryChange change{RegistryChange::Kind::DeleteValue, normalize(path), name, {}};
        HiveFile& f = file(hive);
        return f.withHive([&](const Hive* h) {
            if (!h) return false;
            auto k = h->find(upperCased(change.path));
            if (k == h->end() || k->second.values.count(upperCased(name)) == 0) return false;
            return f.commit(change);
        });
    }

private:
    HiveFile& file(RegistryHive hive) { return hive == RegistryHive::CurrentUser ? user_ : machine_; }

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
