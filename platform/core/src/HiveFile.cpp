#include "HiveFile.h"

#include "RegistryReport.h"
#include "platform/RootFolder.h"
#include "platform/RegistryStoreTesting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<RegistryWriteProbe> writeProbe{nullptr};
std::atomic<std::size_t> logLimit{0};
std::atomic<int> writeFailure{0};

// A failure a test injected into every open for writing and every write: true, with errno set.
bool injectedFailure() {
    const int error = writeFailure.load();
    if (error != 0) errno = error;
    return error != 0;
}

// The name of a file of the hive in its folder.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The files of a hive are opened in the folder held open, never through a link put in their
// place nor blocking on a FIFO there.
int openForWriting(const Folder& folder, const std::string& path, int flags, std::string& error) {
    if (injectedFailure()) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    return folder->openFile(nameOf(path), flags, 0600, error);
}

void probe(const char* point) {
    if (auto p = writeProbe.load()) p(point);
}

// A log may grow to half its image (so that folding costs each change a bounded share of the
// image), and never needs folding below this.
constexpr std::uint64_t kLogFloor = 256 * 1024;

bool writeAll(int fd, const std::uint8_t* data, std::size_t n, off_t at) {
    if (n > 0 && injectedFailure()) return false;
    while (n > 0) {
        ssize_t w = ::pwrite(fd, data, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;
        if (w <= 0) return false;
        data += w;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool readFrom(const Folder& folder, const std::string& path, std::uint64_t from, std::vector<std::uint8_t>& out,
              std::string& error) {
    int fd = folder->openFile(nameOf(path), O_RDONLY, 0, error);
    if (fd < 0) return false;
    out.clear();
    std::uint8_t buffer[65536];
    off_t at = static_cast<off_t>(from);
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
        at += n;
    }
    ::close(fd);
    return true;
}

}  // namespace

void setRegistryWriteProbe(RegistryWriteProbe p) { writeProbe = p; }
void setRegistryLogLimit(std::size_t bytes) { logLimit = bytes; }
void setRegistryWriteFailure(int error) { writeFailure = error; }

namespace DETAIL {

HiveFile::HiveFile(std::string path) : path_(std::move(path)), logPath_(path_ + ".log") {}

HiveFile::~HiveFile() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::optional<HiveFile::FileId> HiveFile::idOf(const std::string& path) const {
    struct stat st;
    if (::fstatat(folder_->fd(), nameOf(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return FileId{};
        return std::nullopt;
    }
    return FileId{true, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool HiveFile::lock() {
    if (lockFd_ >= 0 && owner_ != ::getpid()) {
        // A forked child must not share its parent's lock description.
        ::close(lockFd_);
        lockFd_ = -1;
    }
    if (lockFd_ < 0) {
        owner_ = ::getpid();
        std::string refused;
        folder_ = openPrivateFolder(path_.substr(0, path_.rfind('/')), eMake::Create, refused);
        if (!folder_) return failedWith(refused);
        const std::string lockPath = path_ + ".lock";
        lockFd_ = folder_->openFile(nameOf(lockPath), O_RDWR | O_CREAT, 0600, refused);
        if (lockFd_ < 0 && errno != EINVAL && errno != EISDIR && errno != ELOOP) {
            // A hive on a read-only file system can still be read: a lock taken on a descriptor
            // opened for reading keeps out a writer that reaches the files another way.
            const int error = errno;
            std::string ignored;
            lockFd_ = folder_->openFile(nameOf(lockPath), O_RDONLY, 0, ignored);
            errno = error;
        }
        if (lockFd_ < 0) return failedWith(refused);
    }
    while (::flock(lockFd_, LOCK_EX) != 0)
        if (errno != EINTR) return failed(path_ + ".lock");
    if (!std::exchange(swept_, true)) removeLeftovers();
    return true;
}

void HiveFile::unlock() { ::flock(lockFd_, LOCK_UN); }

bool HiveFile::catchUp() {
    const bool read = readChanges();
    if (damage_) {
        keepDamagedLog(*std::exchange(damage_, std::nullopt));
    } else if (read && std::exchange(imageLost_, false)) {
        // A new image, tied to the log that is replayed over it.
        const bool started = log_.exists && logEnd_ >= logForm_.headerSize();
        writeImage(LogTie{true, started ? logForm_.salt : newLogSalt(), 0}, false);
        fault_.clear();  // a failure here is the next write's
    }
    return read;
}

bool HiveFile::readChanges() {
    auto image = idOf(path_);
    if (!image) return failed(path_);
    auto log = idOf(logPath_);
    if (!log) return failed(logPath_);
    // The log is only ever appended to, or cut back to its last intact record, in place; a fold
    // replaces both files.
    if (!loaded_ || !(*image == image_) || log->exists != log_.exists || log->inode != log_.inode ||
        (log->exists && std::uint64_t(log->size) < logEnd_))
        return reload(*image, *log);
    if (log->exists && std::uint64_t(log->size) != logEnd_) return readLog(logEnd_, *log);
    return true;
}

bool HiveFile::reload(const FileId& image, const FileId& log) {
    hive_.clear();
    tie_ = LogTie{};
    loaded_ = false;
    image_ = FileId{};
    log_ = FileId{};
    logEnd_ = 0;
    imageLost_ = false;
    if (image.exists) {
        std::vector<std::uint8_t> bytes;
        if (std::string why; !readFrom(folder_, path_, 0, bytes, why)) return failedWith(why);
        std::string fault = parseHive(bytes, hive_, tie_);
        if (!fault.empty()) {
            // The damaged image is kept aside for inspection; every change of its log that
            // verifies is a whole change, replayed over an empty hive.
            hive_.clear();
            tie_ = LogTie{};
            reportDamage(path_, "hive", fault, "the hive starts empty and takes every change of its log that verifies");
            if (idOf(path_).value_or(FileId{true}).exists) return false;
            imageLost_ = true;
        } else {
            image_ = image;
        }
    }
    if (log.exists && !readLog(0, log)) return false;
    loaded_ = true;
    return true;
}

bool HiveFile::readLog(std::uint64_t from, const FileId& log) {
    std::vector<std::uint8_t> bytes;
    if (std::string why; !readFrom(folder_, logPath_, from, bytes, why)) return failedWith(why);
    std::size_t start = 0;
    std::vector<std::size_t> headerDamage;
    if (from == 0) {
        if (isHeaderCutShort(bytes.data(), bytes.size())) {
            // Emptied, or cut inside its header, while in use: it holds no change, and the next
            // write starts it again.
            log_ = log;
            logEnd_ = 0;
            return true;
        }
        const auto header = readLogHeader(bytes.data(), bytes.size(),
                                          tie_.named ? std::optional<std::uint64_t>(tie_.log) : std::nullopt);
        if (!header) {
            reportDamage(logPath_, "change log", "not a change log", "the hive keeps its image");
            log_ = FileId{};
            logEnd_ = 0;
            return !idOf(logPath_).value_or(FileId{true}).exists;
        }
        logForm_ = header->form;
        if (tie_.named && header->form.salt != tie_.log) return readUntiedLog(log);
        logSequence_ = 0;
        start = header->form.headerSize();
        headerDamage = header->damaged;
    }
    // A record cut short by a writer that was killed is not applied; the next writer cuts it off.
    const LogReplay replay = replayChanges(bytes.data() + start, bytes.size() - start, logForm_, logSequence_, hive_);
    logEnd_ = from + start + replay.end;
    logSequence_ = replay.sequence;
    log_ = log;
    if (!replay.damaged.empty() || !headerDamage.empty()) {
        damage_ = LogDamage{{headerDamage.begin(), headerDamage.end()}, replay.applied, logForm_.version == 1};
        for (std::size_t at : replay.damaged) damage_->offsets.push_back(from + start + at);
    }
    return true;
}

// A log that is not the one the image names: the one the image folded (a fold stopped before it
// started the next log: its changes are in the image already), or another hive's log or an older
// one of this hive, which is damage: not replayed, kept aside and told.
bool HiveFile::readUntiedLog(const FileId& log) {
    logEnd_ = 0;
    if (logForm_.salt == tie_.folded) {
        log_ = log;
        return true;
    }
    reportDamage(logPath_, "change log",
                 "it does not follow the hive image " + path_ + ": another hive's log, or an older one of this hive",
                 "none of its changes is replayed, the hive keeps its image");
    log_ = FileId{};
    return !idOf(logPath_).value_or(FileId{true}).exists;
}

// What verified is in the hive already: the damaged log is set aside and reported, so that no
// damaged bytes stay between two changes.
void HiveFile::keepDamagedLog(const LogDamage& damage) { reportDamagedLog(damage, setDamagedLogAside()); }

// The hive goes into a new image, the damaged log is kept aside as it is, and the next write
// starts a new log. When that cannot be done now (a read-only disk), the log stays as it is and
// is read the same way next time.
HiveFile::SetAside HiveFile::setDamagedLogAside() {
    SetAside result{"it stays as it is", ""};
    // The image names the damaged log as folded: stopped before it is moved aside, it is not read again.
    if (!writeImage(LogTie{true, newLogSalt(), logForm_.salt}, false)) {
        result.outcome += " (a new hive image could not be written: " + fault_ + ")";
    } else {
        logEnd_ = 0;  // no change goes after the damage: the next one starts a new log
        if (moveAside(logPath_, result.aside)) {
            log_ = FileId{};
            result.outcome = "the damaged log was kept aside as " + result.aside;
        } else {
            result.outcome = "it stays until the next change replaces it (it could not be moved aside to " + result.aside +
                             ": " + std::strerror(errno) + ")";
            result.aside.clear();
        }
    }
    fault_.clear();  // the hive was read: what failed here is told in the report
    return result;
}

void HiveFile::reportDamagedLog(const LogDamage& damage, const SetAside& setAside) const {
    std::string offsets;
    for (std::uint64_t at : damage.offsets) offsets += (offsets.empty() ? "" : ", ") + std::to_string(at);
    const std::string counted = std::to_string(damage.kept) + (damage.kept == 1 ? " change" : " changes");
    const std::string kept = damage.earlierForm
                                 ? "; the " + counted + " before it were kept, the rest is lost (a log of the earlier "
                                                        "form cannot tell a record from data that copies one); "
                                 : "; the " + counted + " that verify were kept, the damaged ones are lost; ";
    reportRegistryProblem("damaged " + logPath_ + " at " + offsets + (setAside.aside.empty() ? "" : " " + setAside.aside),
                          "change log " + logPath_ + " is damaged at offset" + (damage.offsets.size() > 1 ? "s " : " ") +
                              offsets + kept + setAside.outcome);
}

bool HiveFile::commit(const RegistryChange& change) {
    if (!loaded_) return false;
    // A log of an earlier form takes no new record: what it holds goes into the image first.
    if ((!logStarted() || logForm_.version != 3) && !startLog(false)) return false;
    if (!appendToLog(encodeChange(change, logForm_.salt, logSequence_ + 1))) return false;
    ++logSequence_;
    applyChange(change, hive_);
    if (foldDue()) fold();
    return true;
}

bool HiveFile::logStarted() const { return log_.exists && logEnd_ >= logForm_.headerSize(); }

bool HiveFile::writeImage(const LogTie& tie, bool probed) {
    if (!replaceFile(path_, serializeHive(hive_, tie), probed)) return false;
    auto image = idOf(path_);
    if (!image || !image->exists) return failed(path_);
    image_ = *image;
    tie_ = tie;
    return true;
}

// A log starts after an image that holds the whole hive and names the new log, so that the log
// is tied to the image it follows. The image is replaced first and the log after: stopped in
// between, the old log is the one the image folded, and is not replayed.
bool HiveFile::startLog(bool probed) {
    const std::uint64_t salt = newLogSalt();
    if (!writeImage(LogTie{true, salt, log_.exists ? logForm_.salt : 0}, probed)) return false;
    if (!replaceFile(logPath_, logHeader(salt), false)) {
        loaded_ = false;  // read it all again before the next change
        return false;
    }
    auto log = idOf(logPath_);
    if (!log || !log->exists) {
        loaded_ = false;
        return false;
    }
    log_ = *log;
    logForm_ = LogForm{3, salt};
    logSequence_ = 0;
    logEnd_ = kLogHeaderSize;
    return true;
}

// Under the lock: the record goes after the last intact one and is synced before the change
// counts as written; a failed append is cut off again, so the log never holds a change that was
// reported as failed.
bool HiveFile::appendToLog(const std::vector<std::uint8_t>& record) {
    std::string why;
    int fd = openForWriting(folder_, logPath_, O_WRONLY, why);
    if (fd < 0) return failedWith(why);
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_ino != log_.inode) {
        errno = ESTALE;  // replaced under the lock: cannot happen while every writer locks
        ok = false;
    }
    const off_t end = static_cast<off_t>(logEnd_);
    if (ok && st.st_size != end) ok = ::ftruncate(fd, end) == 0;
    const std::size_t half = record.size() / 2;
    ok = ok && writeAll(fd, record.data(), half, end);
    probe("log-half-written");
    ok = ok && writeAll(fd, record.data() + half, record.size() - half, end + off_t(half)) && ::fdatasync(fd) == 0;
    if (!ok) {
        failed(logPath_);
        if (::ftruncate(fd, end) != 0) loaded_ = false;  // read it all again before the next change
        ::close(fd);
        return false;
    }
    ::close(fd);
    probe("log-synced");
    logEnd_ += record.size();
    return true;
}

bool HiveFile::foldDue() const {
    const std::uint64_t records = logEnd_ - logForm_.headerSize();
    const std::size_t limit = logLimit.load();
    if (limit != 0) return records > limit;
    return records > std::max<std::uint64_t>(kLogFloor, std::uint64_t(image_.size) / 2);
}

bool HiveFile::fold() { return startLog(true); }

// Writes a temporary file, syncs it and renames it over path, so that a reader sees either the
// old or the new file, also after a crash.
bool HiveFile::replaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes, bool probed) {
    std::string temp = path + ".tmp." + std::to_string(::getpid());
    std::string why;
    int fd = openForWriting(folder_, temp, O_WRONLY | O_CREAT | O_TRUNC, why);
    if (fd < 0) return failed(path);
    std::size_t half = bytes.size() / 2;
    bool ok = writeAll(fd, bytes.data(), half, 0);
    if (probed) probe("temp-half-written");
    ok = ok && writeAll(fd, bytes.data() + half, bytes.size() - half, off_t(half)) && ::fsync(fd) == 0;
    if (!ok) failed(path);
    ::close(fd);
    if (probed) probe("temp-synced");
    if (!ok || ::renameat(folder_->fd(), nameOf(temp).c_str(), folder_->fd(), nameOf(path).c_str()) != 0) {
        if (ok) failed(path);
        ::unlinkat(folder_->fd(), nameOf(temp).c_str(), 0);
        return false;
    }
    if (probed) probe("renamed");
    syncFolder();
    return true;
}

bool HiveFile::moveAside(const std::string& path, std::string& aside) {
    aside = path + ".damaged." + std::to_string(::time(nullptr)) + "." + std::to_string(::getpid());
    return ::renameat(folder_->fd(), nameOf(path).c_str(), folder_->fd(), nameOf(aside).c_str()) == 0;
}

void HiveFile::reportDamage(const std::string& path, const char* what, const std::string& fault, const std::string& kept) {
    std::string aside;
    const bool moved = moveAside(path, aside);
    reportRegistryProblem("damaged " + aside, std::string(what) + " " + path + " is damaged (" + fault + "); " +
                                                  (moved ? "moved aside to " : "could not be moved aside to ") + aside +
                                                  "; " + kept);
}

// Under the lock, no writer of this hive is between writing a temporary file and renaming it:
// each one there is a writer's that was killed, and goes.
void HiveFile::removeLeftovers() {
    const std::string base = nameOf(path_);
    // A listing of the folder held open, through a descriptor of its own.
    const int listed = ::openat(folder_->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        for (const std::string& prefix : {base + ".tmp.", base + ".log.tmp."}) {
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
            if (name.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
                ::unlinkat(folder_->fd(), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

bool HiveFile::failed(const std::string& file) { return failedWith(file + ": " + std::strerror(errno)); }

bool HiveFile::failedWith(const std::string& fault) {
    if (fault_.empty()) fault_ = fault;
    return false;
}

void HiveFile::syncFolder() {
    ::fsync(folder_->fd());
}

}  // namespace DETAIL
}  // namespace platform
