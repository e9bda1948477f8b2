#pragma once
// One hive on disk, shared by every process that opens it: the hive image `<path>`, the change
// log `<path>.log` beside it, and the lock file `<path>.lock` that serializes access across
// processes. A change is appended to the log and synced (its cost follows the change, not the
// hive); when the log has grown past a bound it is folded into a new image, which replaces the
// old one atomically before the log starts again; the image names the log that follows it, so
// that a log gone, cut or put in its place is told rather than taken for an empty one. Every
// operation takes the lock and first catches up with what other processes wrote: the image again
// only when it was replaced, else only the log's new records.
#include "HiveFormat.h"
#include "RegistryLog.h"
#include "platform/RootFolder.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace platform::DETAIL {

class HiveFile {
public:
    explicit HiveFile(std::string path);
    ~HiveFile();
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    // Runs f with the current hive under the lock, or with null when the hive cannot be read or
    // locked. f may call commit().
    template <class F>
    auto withHive(F&& f) {
        std::lock_guard<std::mutex> guard(mutex_);
        fault_.clear();
        const bool ready = lock() && catchUp();
        auto result = f(ready ? &hive_ : static_cast<const Hive*>(nullptr));
        if (lockFd_ >= 0) unlock();
        return result;
    }

    // Under withHive: makes the change durable, then applies it to the hive; false (and the hive
    // unchanged) when it could not be written.
    bool commit(const RegistryChange& change);

    // Under withHive, once something failed: "<file>: <the system's reason>".
    const std::string& fault() const { return fault_; }

private:
    // Which file a path named when it was last read: a replaced file is a new inode.
    struct FileId {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const FileId& o) const {
            return exists == o.exists && inode == o.inode && size == o.size && modified == o.modified;
        }
    };
    // Nothing when the path cannot be examined; a file that does not exist is a FileId too.
    std::optional<FileId> idOf(const std::string& path) const;

    // What a read found damaged in the log, until it is dealt with.
    struct LogDamage {
        FileId file;                         // the log read
        std::vector<std::uint64_t> offsets;  // in the file
        std::size_t kept = 0;                // changes applied
        bool earlierForm = false;            // read only up to the damage
    };
    // How a log stands to the image: the one it names, the one it folded, or neither.
    enum class eTie { Follows, Folded, Foreign };

    bool lock();
    void unlock();
    bool catchUp();
    bool readChanges();
    bool reload(const FileId& image, const FileId& log);
    bool readLog(std::uint64_t from, const FileId& log);
    eTie tieOf(const LogForm& form) const;
    bool keepAndTell(const std::string& path, const FileId& file, const std::string& what,
                     const std::string& consequence);
    bool keepDamagedImage(const FileId& image, const std::string& fault, const std::string& consequence);
    bool keepForeignLog(const FileId& log, const std::optional<LogForm>& form, const std::string& why);
    void keepCutLog(const FileId& log, std::size_t size);
    void keepImageOfMissingLog(const FileId& image);
    void keepDamagedLog(const LogDamage& damage);
    void reportDamagedLog(const LogDamage& damage, const std::string& outcome) const;
    bool logStarted() const;
    bool writeImage(const LogTie& tie, bool probed);
    bool startLog();
    bool makeLog(std::uint64_t salt);
    bool appendToLog(const std::vector<std::uint8_t>& record);
    bool foldDue() const;
    bool fold();
    bool replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool probed);
    bool keepAside(const std::string& path, const FileId& file, std::string& aside);
    void reportFailedFold();
    void removeLeftovers();
    bool syncFolder();
    // Keeps the first failure of an operation, with errno as the failed call left it; false.
    bool failed(const std::string& file);
    // Keeps fault as the first failure of an operation; false.
    bool failedWith(const std::string& fault);

    std::string path_;
    std::string logPath_;
    Folder folder_;  // the hive's folder, held open once the lock was first taken
    std::mutex mutex_;
    int lockFd_ = -1;
    pid_t owner_ = 0;

    Hive hive_;
    bool loaded_ = false;    // hive_ is image_ with log_'s records up to logEnd_ applied
    bool imageLost_ = false;  // the image was damaged and kept aside: a new one is due
    bool newLogDue_ = false;  // the log was lost or is not this image's, and was told: a new log replaces it
    bool swept_ = false;      // what killed writers left was removed
    FileId image_;
    LogTie tie_;             // what image_ names
    FileId log_;             // only the inode counts: the log grows in place
    std::uint64_t logEnd_ = 0;  // the end of the log's last intact record; 0: a log without a header
    LogForm logForm_;
    std::uint32_t logSequence_ = 0;  // the number of the log's last intact record
    std::optional<LogDamage> damage_;
    std::string fault_;
    // The damaged files kept aside in this run, and where: a damage is kept aside once, however
    // often it is read before its file goes.
    std::vector<std::pair<FileId, std::string>> keptAside_;
};

}  // namespace platform::DETAIL
