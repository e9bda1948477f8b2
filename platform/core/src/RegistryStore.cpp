#include "platform/RegistryStore.h"

#include "platform/PlatformRoot.h"
#include "platform/RegistryStoreTesting.h"
#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<RegistryWriteProbe> writeProbe{nullptr};

void probe(const char* point) {
    if (auto p = writeProbe.load()) p(point);
}

// One key of a hive: the path as first written, and its values by upper-cased name.
struct Key {
    std::u16string path;
    struct Named {
        std::u16string name;
        RegistryValue value;
    };
    std::map<std::u16string, Named> values;
};
using Hive = std::map<std::u16string, Key>;  // by upper-cased path

// ---- Hive file format: "ZTHIVE01", key count, keys (path, value count, values (name, type,
// size, bytes)), FNV-1a checksum of everything before it. All numbers 32-bit little-endian.
constexpr char magic[8] = {'Z', 'T', 'H', 'I', 'V', 'E', '0', '1'};

std::uint32_t fnv1a(const std::uint8_t* data, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

class Writer {
public:
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void text(const std::u16string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        for (char16_t u : s) {
            bytes.push_back(static_cast<std::uint8_t>(u));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    std::vector<std::uint8_t> bytes;
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool u32(std::uint32_t& v) {
        if (size_ - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool text(std::u16string& s) {
        std::uint32_t n;
        if (!u32(n) || (size_ - pos_) / 2 < n) return false;
        s.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) s[i] = char16_t(data_[pos_ + 2 * i] | (data_[pos_ + 2 * i + 1] << 8));
        pos_ += 2 * std::size_t(n);
        return true;
    }
    bool bytes(std::vector<std::uint8_t>& out, std::uint32_t n) {
        if (size_ - pos_ < n) return false;
        out.assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }
    bool atEnd() const { return pos_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

std::vector<std::uint8_t> serialize(const Hive& hive) {
    Writer w;
    w.bytes.assign(magic, magic + sizeof magic);
    w.u32(static_cast<std::uint32_t>(hive.size()));
    for (const auto& [upper, key] : hive) {
        w.text(key.path);
        w.u32(static_cast<std::uint32_t>(key.values.size()));
        for (const auto& [upperName, named] : key.values) {
            w.text(named.name);
            w.u32(named.value.type);
            w.u32(static_cast<std::uint32_t>(named.value.data.size()));
            w.bytes.insert(w.bytes.end(), named.value.data.begin(), named.value.data.end());
        }
    }
    w.u32(fnv1a(w.bytes.data(), w.bytes.size()));
    return std::move(w.bytes);
}

// Empty text on success, else why the bytes are not a hive.
std::string parse(const std::vector<std::uint8_t>& bytes, Hive& hive) {
    if (bytes.size() < sizeof magic + 8 || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
        return "not a hive file";
    std::size_t body = bytes.size() - 4;
    Reader sum(bytes.data() + body, 4);
    std::uint32_t stored = 0;
    sum.u32(stored);
    if (stored != fnv1a(bytes.data(), body)) return "checksum mismatch";
    Reader r(bytes.data() + sizeof magic, body - sizeof magic);
    std::uint32_t keys;
    if (!r.u32(keys)) return "truncated";
    for (std::uint32_t k = 0; k < keys; ++k) {
        Key key;
        std::uint32_t count;
        if (!r.text(key.path) || !r.u32(count)) return "truncated key";
        for (std::uint32_t v = 0; v < count; ++v) {
            Key::Named named;
            std::uint32_t size;
            if (!r.text(named.name) || !r.u32(named.value.type) || !r.u32(size) || !r.bytes(named.value.data, size))
                return "truncated value";
            key.values[upperCased(named.name)] = std::move(named);
        }
        hive[upperCased(key.path)] = std::move(key);
    }
    return r.atEnd() ? std::string() : "trailing bytes";
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& out, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    out.clear();
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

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

// One hive file with its lock file. Every operation takes the lock, reads the file when it
// changed since the last read, and a write replaces it atomically.
class HiveFile {
public:
    explicit HiveFile(std::string path) : path_(std::move(path)) {}
    ~HiveFile() {
        if (lockFd_ >= 0) ::close(lockFd_);
    }

    template <class F>
    auto withHive(F&& f) {
        std::lock_guard<std::mutex> guard(mutex_);
        bool locked = lock();
        if (locked) load();
        auto result = f(locked ? &hive_ : nullptr);
        if (locked) ::flock(lockFd_, LOCK_UN);
        return result;
    }

    // Under the lock: writes the hive to a temporary file, syncs it and renames it over the
    // hive file, so that a reader sees either the old or the new hive, also after a crash.
    bool store() {
        std::vector<std::uint8_t> bytes = serialize(hive_);
        std::string temp = path_ + ".tmp." + std::to_string(::getpid());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::size_t half = bytes.size() / 2;
        bool ok = writeAll(fd, bytes.data(), half);
        probe("temp-half-written");
        ok = ok && writeAll(fd, bytes.data() + half, bytes.size() - half) && ::fsync(fd) == 0;
        ::close(fd);
        probe("temp-synced");
        if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
            ::unlink(temp.c_str());
            known_ = false;  // the change in memory is dropped at the next read
            return false;
        }
        probe("renamed");
        syncFolder();
        remember();
        return true;
    }

private:
    bool lock() {
        if (lockFd_ >= 0 && owner_ != ::getpid()) {
            // A forked child must not share its parent's lock description.
            ::close(lockFd_);
            lockFd_ = -1;
        }
        if (lockFd_ < 0) {
            owner_ = ::getpid();
            std::string folder = path_.substr(0, path_.rfind('/'));
            if (!makeFolders(folder)) return false;
            lockFd_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lockFd_ < 0) return false;
        }
        while (::flock(lockFd_, LOCK_EX) != 0)
            if (errno != EINTR) return false;
        return true;
    }

    void load() {
        struct stat st;
        if (::stat(path_.c_str(), &st) != 0) {
            hive_.clear();
            known_ = false;
            return;
        }
        if (known_ && st.st_ino == stat_.st_ino && st.st_size == stat_.st_size &&
            st.st_mtim.tv_sec == stat_.st_mtim.tv_sec && st.st_mtim.tv_nsec == stat_.st_mtim.tv_nsec)
            return;
        std::vector<std::uint8_t> bytes;
        bool missing;
        hive_.clear();
        known_ = false;
        if (!readFile(path_, bytes, missing)) return;
        Hive parsed;
        std::string fault = parse(bytes, parsed);
        if (fault.empty()) {
            hive_ = std::move(parsed);
            remember();
            return;
        }
        // Keep the damaged file for inspection; the hive starts again empty beside it.
        std::string aside = path_ + ".damaged." + std::to_string(::time(nullptr)) + "." + std::to_string(::getpid());
        bool moved = ::rename(path_.c_str(), aside.c_str()) == 0;
        std::fprintf(stderr, "registry: hive %s is damaged (%s); %s %s\n", path_.c_str(), fault.c_str(),
                     moved ? "moved aside to" : "could not be moved aside to", aside.c_str());
    }

    void remember() { known_ = ::stat(path_.c_str(), &stat_) == 0; }

    void syncFolder() {
        std::string folder = path_.substr(0, path_.rfind('/'));
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

    std::string path_;
    std::mutex mutex_;
    int lockFd_ = -1;
    pid_t owner_ = 0;
    Hive hive_;
    bool known_ = false;
    struct stat stat_ {};
};

class FileRegistryStore : public RegistryStore {
public:
    explicit FileRegistryStore(const std::string& root)
        : user_(root + "/registry/user.hive"), machine_(root + "/registry/machine.hive") {}

    bool keyExists(RegistryHive hive, const std::u16string& path) override {
        std::u16string key = upperCased(normalize(path));
        return file(hive).withHive([&](Hive* h) { return h && (key.empty() || h->count(key) != 0); });
    }

    bool createKey(RegistryHive hive, const std::u16string& path) override {
        std::u16string key = normalize(path);
        HiveFile& f = file(hive);
        return f.withHive([&](Hive* h) {
            if (!h) return false;
            bool added = false;
            for (std::size_t end = 0; end != std::u16string::npos && !key.empty();) {
                end = key.find(u'\\', end + 1);
                std::u16string part = key.substr(0, end);
                auto [it, inserted] = h->try_emplace(upperCased(part));
                if (inserted) it->second.path = part;
                added |= inserted;
            }
            return !added || f.store();
        });
    }

    std::optional<RegistryValue> queryValue(RegistryHive hive, const std::u16string& path,
                                            const std::u16string& name) override {
        std::u16string key = upperCased(normalize(path));
        return file(hive).withHive([&](Hive* h) -> std::optional<RegistryValue> {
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
        std::u16string key = upperCased(normalize(path));
        HiveFile& f = file(hive);
        return f.withHive([&](Hive* h) {
            if (!h) return false;
            auto k = h->find(key);
            if (k == h->end() && !key.empty()) return false;
            if (k == h->end()) k = h->emplace(key, Key{}).first;
            auto [v, inserted] = k->second.values.try_emplace(upperCased(name));
            if (inserted) v->second.name = name;  // an existing value keeps its name's case
            v->second.value = value;
            return f.store();
        });
    }

    bool deleteValue(RegistryHive hive, const std::u16string& path, const std::u16string& name) override {
        std::u16string key = upperCased(normalize(path));
        HiveFile& f = file(hive);
        return f.withHive([&](Hive* h) {
            if (!h) return false;
            auto k = h->find(key);
            if (k == h->end() || k->second.values.erase(upperCased(name)) == 0) return false;
            return f.store();
        });
    }

private:
    HiveFile& file(RegistryHive hive) { return hive == RegistryHive::CurrentUser ? user_ : machine_; }

    HiveFile user_;
    HiveFile machine_;
};

}  // namespace

void setRegistryWriteProbe(RegistryWriteProbe p) { writeProbe = p; }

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
