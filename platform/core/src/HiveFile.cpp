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

// The bytes of records past which a log beside an image of this size is folded.
std::uint64_t logBound(off_t imageSize) {
    const std::size_t limit = logLimit.load();
    return limit != 0 ? limit : std::max<std::uint64_t>(kLogFloor, std::uint64_t(imageSize) / 2);
}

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
        keepDamagedLog(*std::exchange(damage_, std::nullopt));  // writes a new image too
        imageLost_ = false;
    } else if (read && std::exchange(newLogDue_, false)) {
        // The log lost or put in its place is told and kept aside: a new one replaces it, after a
        // new image that names it.
        startLog();
        fault_.clear();  // a failure here is the next write's
    } else if (read && std::exchange(imageLost_, false)) {
        // A new image in place of the damaged one, tied to the log that is replayed over it, or
        // naming a fresh one.
        const std::uint64_t salt = logStarted() ? logForm_.salt : newLogSalt();
        writeImage(LogTie{true, salt, logStarted() ? 0 : salt}, false);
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
    newLogDue_ = false;
    bool tieRead = false;  // from an image that verifies: it names its log
    if (image.exists) {
        std::vector<std::uint8_t> bytes;
        if (std::string why; !readFrom(folder_, path_, 0, bytes, why)) return failedWith(why);
        // A build that wrote a form this one cannot read keeps its files: neither read nor
        // written over here.
        if (const std::string newer = newerHiveForm(bytes); !newer.empty())
            return failedWith(path_ + ": written in the form " + newer +
                              " of a newer build, which this build cannot read; it is left as it is");
        std::string fault = parseHive(bytes, hive_, tie_);
        if (!fault.empty()) {
            // The damaged image is kept aside for inspection. One whose name alone is damaged
            // still verifies under the name of its form: its keys, values and tie are kept. Of any
            // other, what is left of the tie names the log whose every change that verifies is a
            // whole change, replayed over an empty hive. It stays in place until a new image
            // replaces it, so that the log always has the image that names it.
            tieRead = parseHiveRenamed(bytes, hive_, tie_).empty();
            if (tieRead) fault = "in its name";
            else tie_ = tieOfDamagedImage(bytes);
            if (!keepDamagedImage(image, fault,
                                  tieRead ? "its keys and values verify under the name of its form and are kept, with "
                                            "every change of the log that follows it"
                                          : "the hive starts empty and takes every change that verifies of the log "
                                            "that follows it"))
                return false;
            imageLost_ = true;
        } else {
            image_ = image;
            tieRead = true;
        }
    }
    if (log.exists) {
        if (!readLog(0, log)) return false;
    } else if (tieRead && tie_.named && !tie_.fresh()) {
        keepImageOfMissingLog(image);
    }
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
            if (image_.exists && tie_.fresh()) {
                // In the place of the fresh log the image names, which holds no change: nothing
                // is lost, and the next change makes that log.
                log_ = log;
                logForm_ = LogForm{3, tie_.log};
                logEnd_ = 0;
                return true;
            }
            keepCutLog(log, bytes.size());
            return true;
        }
        const auto header = readLogHeader(bytes.data(), bytes.size(),
                                          tie_.named ? std::optional<std::uint64_t>(tie_.log) : std::nullopt);
        if (!header) {
            if (const std::string newer = newerLogForm(bytes.data(), bytes.size()); !newer.empty())
                return failedWith(logPath_ + ": written in the form " + newer +
                                  " of a newer build, which this build cannot read; it is left as it is");
            return keepForeignLog(log, std::nullopt, "not a change log");
        }
        logForm_ = header->form;
        switch (tieOf(logForm_)) {
        case eTie::Follows:
            break;
        case eTie::Folded:
            // Its changes are in the image already, unless the image was lost.
            if (imageLost_) break;
            log_ = log;
            logEnd_ = 0;
            return true;
        case eTie::Foreign:
            return keepForeignLog(log, header->form, tie_.named ? "it does not follow the hive image " + path_ +
                                                        ": another hive's log, or an older one of this hive"
                                                  : "it does not follow the hive image " + path_ +
                                                        ": no image names it (the image is missing, or its "
                                                        "damage took what named its log)");
        }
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
        damage_ = LogDamage{log, {headerDamage.begin(), headerDamage.end()}, replay.applied, logForm_.version == 1};
        for (std::size_t at : replay.damaged) damage_->offsets.push_back(from + start + at);
    }
    return true;
}

// A log follows the image that names it; one the image folded holds changes the image holds
// already. The tie read from a damaged image may have a damaged byte too. Without an image that
// names a log, only logs of the forms written before images named their logs are taken.
HiveFile::eTie HiveFile::tieOf(const LogForm& form) const {
    if (!tie_.named) return image_.exists || form.version < 3 ? eTie::Follows : eTie::Foreign;
    auto same = [this](std::uint64_t a, std::uint64_t b) { return imageLost_ ? sameSaltButOneByte(a, b) : a == b; };
    if (same(form.salt, tie_.log)) return eTie::Follows;
    if (same(form.salt, tie_.folded)) return eTie::Folded;
    return eTie::Foreign;
}

// Keeps the damaged file aside and tells it once, saying where it was kept and what follows.
bool HiveFile::keepAndTell(const std::string& path, const FileId& file, const std::string& what,
                           const std::string& consequence) {
    std::string aside;
    const bool kept = keepAside(path, file, aside);
    const std::string where = kept ? "kept aside as " + aside : "could not be kept aside as " + aside + ": " + std::strerror(errno);
    reportRegistryProblem("damaged " + path + " " + std::to_string(file.inode) + " " + std::to_string(file.modified),
                          what + "; " + where + "; " + consequence);
    return kept;
}

bool HiveFile::keepDamagedImage(const FileId& image, const std::string& fault, const std::string& consequence) {
    return keepAndTell(path_, image, "hive " + path_ + " is damaged (" + fault + ")", consequence);
}

// Not this image's log, or no log at all: told and kept aside, none of it replayed; the hive
// keeps its image, and a new log replaces it after an image that names it as folded (when it
// has a salt), so that stopped in between it is not read again.
bool HiveFile::keepForeignLog(const FileId& log, const std::optional<LogForm>& form, const std::string& why) {
    const bool kept = keepAndTell(logPath_, log, "change log " + logPath_ + " is damaged (" + why + ")",
                                  "none of its changes is replayed, the hive keeps its image");
    log_ = form ? log : FileId{};
    if (form) logForm_ = *form;
    logEnd_ = 0;
    newLogDue_ = kept;
    return kept;
}

// Emptied, or cut inside its header: whatever changes it held are lost, as no writer leaves a log
// so (each one is written whole beside it and renamed into place). Told and kept aside; a new log
// replaces it after an image that names that log as fresh, under which what is left here loses
// nothing more.
void HiveFile::keepCutLog(const FileId& log, std::size_t size) {
    const std::string how = size == 0 ? "emptied"
                                      : "cut short inside its header, at " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
    newLogDue_ = keepAndTell(logPath_, log, "change log " + logPath_ + " is damaged (" + how + ")",
                             "every change it held is lost; the hive keeps its image and starts a new log");
    log_ = FileId{};
    logEnd_ = 0;
    fault_.clear();  // the hive was read: what failed here is told in the report
}

// The image names a log that is not there: every change it held since the image was written is
// lost. Told, and the image kept aside as it is (with that log, should it turn up, it holds the
// hive as it was); a new log replaces it, after an image that names the new one.
void HiveFile::keepImageOfMissingLog(const FileId& image) {
    std::string aside;
    newLogDue_ = keepAside(path_, image, aside);
    const std::string where = newLogDue_ ? "the image was kept aside as " + aside
                                         : "the image could not be kept aside as " + aside + ": " + std::strerror(errno);
    reportRegistryProblem("missing " + logPath_ + " " + std::to_string(image.inode) + " " + std::to_string(image.modified),
                          "change log " + logPath_ + " is missing, though the hive image " + path_ +
                              " names it: every change it held since the image was written is lost; " + where +
                              "; the hive keeps its image and starts a new log");
    fault_.clear();  // the hive was read: what failed here is told in the report
}

// What verified is in the hive already. The damaged log is kept aside and told first; then a new
// image that holds the hive names it as folded, and only then is it replaced: stopped anywhere
// between, the log is read again and told again, or it is the folded one whose copy is kept. A
// new log takes its place.
// When that cannot be done now (a read-only disk), the log stays and is read the same way next
// time, and told no more.
void HiveFile::keepDamagedLog(const LogDamage& damage) {
    std::string aside;
    if (!keepAside(logPath_, damage.file, aside)) {
        reportDamagedLog(damage, "it stays as it is (it could not be kept aside as " + aside + ": " + std::strerror(errno) + ")");
        fault_.clear();  // the hive was read: what failed here is told in the report
        return;
    }
    reportDamagedLog(damage, "the damaged log was kept aside as " + aside);
    probe("damaged-log-kept");
    const std::uint64_t salt = newLogSalt();
    if (writeImage(LogTie{true, salt, logForm_.salt}, false)) {
        probe("damaged-log-folded");
        logEnd_ = 0;  // no change goes after the damage: should the new log not be made, the next change starts one
        makeLog(salt);
    }
    fault_.clear();  // a failure here is the next write's
}

void HiveFile::reportDamagedLog(const LogDamage& damage, const std::string& outcome) const {
    std::string offsets;
    for (std::uint64_t at : damage.offsets) offsets += (offsets.empty() ? "" : ", ") + std::to_string(at);
    const bool one = damage.kept == 1;
    const std::string counted = std::to_string(damage.kept) + (one ? " change" : " changes");
    const std::string kept = damage.earlierForm
                                 ? "; the " + counted + " before it " + (one ? "was" : "were") +
                                       " kept, the rest is lost (a log of the earlier form cannot tell a record from "
                                       "data that copies one); "
                                 : "; the " + counted + (one ? " that verifies was kept" : " that verify were kept") +
                                       ", the damaged ones are lost; ";
    // Told once for each damage: each damaged file, wherever it is damaged.
    reportRegistryProblem("damaged " + logPath_ + " " + std::to_string(damage.file.inode) + " " +
                              std::to_string(damage.file.modified) + " at " + offsets,
                          "change log " + logPath_ + " is damaged at offset" + (damage.offsets.size() > 1 ? "s " : " ") +
                              offsets + kept + outcome);
}

bool HiveFile::commit(const RegistryChange& change) {
    if (!loaded_) return false;
    // A log of an earlier form takes no new record: what it holds goes into the image first. Nor
    // does a fresh one: an image that names it alone comes first.
    if ((!logStarted() || logForm_.version != 3 || tie_.fresh()) && !startLog()) return false;
    if (!appendToLog(encodeChange(change, logForm_.salt, logSequence_ + 1))) return false;
    ++logSequence_;
    applyChange(change, hive_);
    // The change is stored: a fold that fails now is told, and tried again at the next change.
    if (foldDue() && !fold()) reportFailedFold();
    return true;
}

void HiveFile::reportFailedFold() {
    const std::string why = fault_.empty() ? "unknown reason" : fault_;
    reportRegistryProblem("fold " + path_ + " " + why,
                          "cannot fold the change log " + logPath_ + " into the hive image: " + why +
                              "; the changes stay stored in the log, which grows past its bound of " +
                              std::to_string(logBound(image_.size)) + " bytes until a fold succeeds");
    fault_.clear();
}

bool HiveFile::logStarted() const { return log_.exists && logEnd_ >= logForm_.headerSize(); }

bool HiveFile::writeImage(const LogTie& tie, bool probed) {
    if (!replaceFile(path_, serializeHive(hive_, tie), probed)) return false;
    auto image = idOf(path_);
    if (!image || !image->exists) return failed(path_);
    image_ = *image;
    tie_ = tie;
    imageLost_ = false;
    return true;
}

// A log starts after an image that holds the whole hive and names the new log, so that the log
// is tied to the image it follows. The image is replaced first and the log after. With a log
// there, the image names it as folded: stopped in between, that log is not replayed. With none
// (or only what is left of one), the image names the new log as fresh, and once the log is made
// an image that names it alone replaces that one: stopped in between, nothing is lost and
// nothing is told.
bool HiveFile::startLog() {
    const bool namedFresh = image_.exists && tie_.fresh() && (!log_.exists || logForm_.salt == tie_.log);
    if (!namedFresh) {
        const std::uint64_t salt = newLogSalt();
        if (!writeImage(LogTie{true, salt, log_.exists ? logForm_.salt : salt}, true)) return false;
        if (log_.exists) return makeLog(salt);
    }
    return (logStarted() || makeLog(tie_.log)) && writeImage(LogTie{true, tie_.log, 0}, false);
}

// The log the image just written names, in place of the one there (which the image folded, or
// which was kept aside), if any.
bool HiveFile::makeLog(std::uint64_t salt) {
    if (!replaceFile(logPath_, logHeader(salt), false)) {
        logEnd_ = 0;  // the log there takes no change: the next one starts a log again
        return false;
    }
    auto log = idOf(logPath_);
    if (!log || !log->exists) {
        loaded_ = false;  // read it all again before the next change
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

bool HiveFile::foldDue() const { return logEnd_ - logForm_.headerSize() > logBound(image_.size); }

bool HiveFile::fold() { return startLog(); }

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
    return syncFolder();
}

// A copy of the damaged file under a name of its own (another name for the same file: nothing is
// written, so this works on a full disk too), made durable before the caller replaces or removes
// the file. A file kept aside before in this run is not kept again.
bool HiveFile::keepAside(const std::string& path, const FileId& file, std::string& aside) {
    for (const auto& [kept, name] : keptAside_) {
        if (!(kept == file)) continue;
        aside = name;
        return true;
    }
    const std::string base = path + ".damaged." + std::to_string(::time(nullptr)) + "." + std::to_string(::getpid());
    for (int n = 1;; ++n) {
        aside = n == 1 ? base : base + "." + std::to_string(n);
        if (::linkat(folder_->fd(), nameOf(path).c_str(), folder_->fd(), nameOf(aside).c_str(), 0) == 0) break;
        if (errno != EEXIST) return failed(aside);
    }
    if (!syncFolder()) return false;
    keptAside_.emplace_back(file, aside);
    return true;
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

bool HiveFile::syncFolder() {
    if (::fsync(folder_->fd()) == 0) return true;
    return failed(path_.substr(0, path_.rfind('/')));
}

}  // namespace DETAIL
}  // namespace platform
