#include "kernel32/MutexFile.h"

#include "kernel32/ReportLog.h"
#include "platform/MutexLog.h"
#include "platform/Dispatcher.h"
#include "platform/HostSocket.h"
#include "platform/RootFolder.h"
#include "platform/Text.h"
#include "platform/testing/mutex.h"

#include <winbase.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <cstdlib>
#include <random>
#include <set>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::win32 {
namespace {

// The existence lock of the form before this one, held too so that a process of an earlier build
// sees the name in use (and refuses this form) rather than starting it afresh.
constexpr off_t kEarlierExistsByte = 1;
constexpr off_t kGuardByte = 2;
constexpr off_t kOwnerByte = 3;
// The byte of a line of serial s is kLineBytes + s; the name's existence byte lies past them all.
constexpr off_t kLineBytes = off_t(1) << 20;
constexpr off_t kNameBytes = off_t(1) << 50;
constexpr std::uint64_t kNameByteRange = std::uint64_t(1) << 40;
// The serials of lines' bytes stay below the name's bytes; a fresh state's start below kByteSerials.
constexpr std::uint64_t kMostByteSerials = std::uint64_t(kNameBytes - kLineBytes);
constexpr std::uint64_t kByteSerials = std::uint64_t(1) << 48;
constexpr std::size_t kLongestPlainName = 200;
constexpr std::uint32_t kLayout = 0x5a544d03;
constexpr std::uint32_t kEarlierLayout = 0x5a544d02;
constexpr std::uint64_t kUnknownHolder = ~std::uint64_t(0);  // owned by a process the state lost
constexpr off_t kLinesAt = 4096;  // the header's page: the header, and the word of fresh starts
// A word of the header's page past the header, bumped whenever a process starts a damaged state
// afresh, on which each process that waits sleeps as well.
constexpr off_t kResetsAt = 64;
constexpr std::uint32_t kFirstLines = 16;
constexpr std::uint32_t kMostLines = 1u << 20;
constexpr int kOpenTries = 100;
// A process that holds the guard longer than this does not answer (it is stopped inside a call
// on the name, or held in a debugger): an open or a close of the name goes on without it, or
// fails, rather than wait as long as it stays so.
constexpr auto kAnswerWithin = std::chrono::milliseconds(250);
using Deadline = std::chrono::steady_clock::time_point;

struct tHeader {
    std::uint32_t layout;
    std::uint32_t changes;  // a futex word, bumped whenever a free mutex is taken or handed on
    std::uint64_t nextPlace;
    std::uint64_t nextByte;
    std::uint64_t holder;  // the holder's line, 0 when free, or kUnknownHolder
    std::uint32_t holderTook;  // the holder took it (else it was handed to a wait not yet back)
    std::uint32_t abandoned;   // its last owner ended holding it: the next taker is told
    std::uint32_t lineCount;   // the lines' room in the file
    std::uint32_t unused;
};

struct tLine {
    std::uint64_t id;     // 0: free room
    std::uint64_t place;  // the order in line
    std::uint64_t byte;   // the serial of the byte its process holds while the line lasts
    std::uint64_t openId;  // the open file (so the process) that waits
    std::uint32_t kind;    // MutexFile::eWait
    std::uint32_t unused;
};

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// A file name for any mutex name: the UTF-8 bytes, those outside [A-Za-z0-9._-] as %XX, and a
// hash of the whole name in place of the end of a long one.
std::string fileNameOf(const std::u16string& name) {
    const std::string utf8 = platform::utf16ToUtf8(name);
    std::string plain;
    for (unsigned char c : utf8) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        plain += safe ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    if (plain.size() <= kLongestPlainName) return "mutex-" + plain;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(fnv1a(utf8)));
    return "mutex-" + plain.substr(0, kLongestPlainName) + tail;
}

// Every file of a name is opened here, never through a link: a file made here is made new, never
// taken over where it was being made.
int openNameFile(const HeldFolder& folder, const std::string& name, bool create, std::string& reason) {
    const int fd = create ? folder.openFile(name, O_RDWR | O_CREAT | O_EXCL, 0600, reason) : -1;
    if (fd >= 0 || (create && errno != EEXIST)) return fd;
    return folder.openFile(name, O_RDWR, 0600, reason);
}

bool lockByte(int fd, off_t byte, short type, int command) {
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    int result;
    do result = ::fcntl(fd, command, &range);
    while (result != 0 && errno == EINTR && command == F_OFD_SETLKW);
    return result == 0;
}

void unlockByte(int fd, off_t byte) { lockByte(fd, byte, F_UNLCK, F_OFD_SETLK); }

enum class eGuard { Had, NotAnswered, Failed };
// The guard of fd, tried again and again until the deadline. The guard is held for the moment of
// a look at the state, so a holder that keeps it until then does not answer.
eGuard lockGuardBy(int fd, Deadline deadline) {
    std::chrono::microseconds pause(20);
    for (;;) {
        if (lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLK)) return eGuard::Had;
        if (errno != EAGAIN && errno != EACCES) return eGuard::Failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return eGuard::NotAnswered;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
    }
}

// Where a test asked this process to stop itself, as a debugger or Ctrl+Z may stop it there.
std::atomic<int>& stopPoint() {
    static std::atomic<int> point{0};
    return point;
}

void stopHereIfAsked(platform::testing::eMutexStop here) {
    int asked = int(here);
    if (stopPoint().compare_exchange_strong(asked, 0)) ::raise(SIGSTOP);
}

// True when another open file holds the byte locked: exclusively, or (shared too) in any way.
enum class eHeld { Exclusively, AtAll };
bool lockedElsewhere(int fd, off_t byte, eHeld how = eHeld::Exclusively) {
    struct flock range{};
    range.l_type = how == eHeld::Exclusively ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Whether a file other than the name's file and its folder (which the name is held on as well)
// has that byte locked: the kernel's list of locks tells it whatever became of the file's name,
// though a lock held all along may be missed in a list that changes as it is read.
bool lockedInAnotherFile(const struct stat& file, const struct stat& folder, off_t byte) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, locks)) {
        // Only a lock held (not one that waits) on that byte alone, as this form takes it.
        if (std::strstr(line, "->") || !std::strstr(line, "OFDLCK")) continue;
        const char* fields = std::strchr(line, ':');
        for (const char* p = fields ? fields + 1 : line; *p && !found; ++p) {
            unsigned major = 0, minor = 0;
            unsigned long long ino = 0;
            long long start = 0;
            char end[24] = {};
            if (p[-1] != ' ' || std::sscanf(p, "%x:%x:%llu %lld %23s", &major, &minor, &ino, &start, end) != 5)
                continue;
            const bool covers = start == byte && std::strcmp(end, "EOF") != 0 && std::atoll(end) == byte;
            auto is = [&](const struct stat& st) {
                return major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && ino == st.st_ino;
            };
            found = covers && !is(file) && !is(folder);
            break;
        }
    }
    std::fclose(locks);
    return found;
}

// False when the word cannot be reached (its file was cut short under the mapping).
bool futexWait(const void* word, std::uint32_t seen) {
    return ::syscall(SYS_futex, static_cast<const std::uint32_t*>(word), FUTEX_WAIT, seen, nullptr, nullptr, 0) == 0 ||
           errno != EFAULT;
}

void futexWakeAll(const void* word) {
    ::syscall(SYS_futex, static_cast<const std::uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

DWORD errorOf(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
    }
}

std::uint64_t randomWord() {
    std::random_device random;
    return std::uint64_t(random()) << 32 | random();
}

// What the named mutexes tell, on standard error and in the program's log. A name refused is told
// once, however often the program tries it again, until it opens.
class tReports {
public:
    kernel32::ReportLog log;

    // Tells text the first time that file (or folder) refuses a name.
    void refused(const std::string& path, const std::string& text) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!told_.insert(path).second) return;
        }
        log.report("named mutex", text);
    }
    // The name of that file opens: a refusal is told again should it come back.
    void opened(const std::string& path) {
        std::lock_guard<std::mutex> g(mutex_);
        told_.erase(path);
    }

private:
    std::mutex mutex_;
    std::set<std::string> told_;
};

tReports& reports() {
    static auto* reports = new tReports;  // never destroyed: a handle may close after main
    return *reports;
}

kernel32::ReportLog& mutexLog() { return reports().log; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// One open of the name's file. The watcher thread holds it too, so it may outlive the MutexFile
// until what it sleeps on lets go. Everything but the descriptor's own locks is changed with the
// dispatcher lock held; the file's state only by the thread that claimed the guard.
struct MutexFile::tOpenFile : std::enable_shared_from_this<tOpenFile> {
    int fd = -1;
    // The watcher sleeps through a descriptor of its own: a lock it asks for through fd on a byte
    // that this process holds (the owner's, which a thread of it may take meanwhile) would be
    // this process's lock changed, and let go with it.
    int sleepFd = -1;
    // The name is held on the folder as well, through an open of the folder of its own, so that a
    // process that holds it through a file of the name that was removed still shows.
    int folderFd = -1;
    Folder folder;
    std::string fileName;
    std::string name;  // for reports
    off_t nameByte = 0;
    struct stat identity {};
    const void* futexWord = nullptr;  // in a mapping of the header's page, only for the kernel
    const void* resetsWord = nullptr;
    std::uint32_t resets = 0;       // the word of fresh starts, as last read or to be written
    std::uint32_t resetsKnown = 0;  // as this process last looked
    bool resetsBumped = false;
    bool watchingResets = false;
    std::uint64_t looks = 0;  // this process's looks at the state
    std::condition_variable looked;
    void* mapped = nullptr;
    const std::uint64_t openId = randomWord() | 1;
    std::uint64_t nextId = randomWord() | 1;

    // This process's lines, by ticket.
    struct tMine {
        eWait kind = eWait::Alone;
        std::uint64_t byte = 0;  // 0 until the line shows in the file
        bool holding = false;
        bool failed = false;  // no room could be made for it
        DWORD error = ERROR_SUCCESS;
    };
    std::map<Ticket, tMine> mine;
    // What this process changed while another held the guard, done in order once it is had.
    struct tPending {
        enum eOp { Enter, Leave, Unlock, GiveBack, Decline } op;
        Ticket ticket;
        bool abandoned;
    };
    std::vector<tPending> pending;
    bool claimed = false;  // a thread of this process holds the guard or waits for it
    bool closeWithGuard = false;  // closed while the guard did not answer: closed when it is let go
    bool guardWanted = false;
    bool guardWaiter = false;  // the thread that waits for the guard when asked runs
    bool deferred = false;     // a wait could not look at the state: wake the waits once it can
    std::condition_variable guardAsked;
    bool watching = false;
    // A wait of this process found the mutex not free for it: a watcher that rests because the
    // mutex was free for a wait here when it looked looks again (another process may have taken
    // it since, its file being damaged or started afresh meanwhile).
    bool lookAsked = false;
    // The watcher asleep on a byte cannot look again before that byte goes: when this process
    // finds its lines lost and stands them in line again, somewhere else, another watcher takes
    // over, and the one asleep ends once it wakes.
    bool watcherOnByte = false;
    std::uint64_t watcherGeneration = 0;
    bool sleepingOnFutex = false;
    bool closed = false;
    std::uint64_t localChanges = 0;  // bumped at each change this process makes to its lines
    std::condition_variable wanted;  // the watcher parks here
    std::condition_variable guardFree;

    // The state, as read under the guard.
    tHeader h{};
    std::vector<tLine> lines;
    std::vector<char> image;  // the file's bytes as last read or written
    bool dirty = false;
    bool bumped = false;
    bool handedOn = false;
    // Bytes of lines that ended under the guard, let go once it is: the wait behind, which wakes
    // as its byte goes, then finds the state written and the guard free rather than sleeping on
    // the guard again.
    std::vector<off_t> bytesToLetGo;

    ~tOpenFile() {
        if (mapped) ::munmap(mapped, kLinesAt);
        if (sleepFd >= 0) ::close(sleepFd);
        if (folderFd >= 0) ::close(folderFd);
        if (fd >= 0) ::close(fd);
    }

    // --- the guard ---------------------------------------------------------------------------

    // With the dispatcher lock held: the guard if it can be had now. Else the thread that waits
    // for it does what was asked meanwhile and then wakes the waits.
    bool tryGuard() {
        if (!claimed) {
            for (int i = 0; i < 4; ++i) {
                if (lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLK)) {
                    claimed = true;
                    begin();
                    return true;
                }
                if (errno != EAGAIN && errno != EACCES) break;
                sched_yield();
            }
        }
        deferred = true;
        wantGuard();
        return false;
    }

    // Waits for the guard with the dispatcher lock let go meanwhile.
    void waitForGuard(Dispatcher::Lock& lock) {
        guardFree.wait(lock, [this] { return !claimed; });
        claimed = true;
        lock.unlock();
        lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLKW);
        lock.lock();
        begin();
    }

    // Waits for the guard until the deadline, with the dispatcher lock let go meanwhile; false
    // when a thread of this process, or another process, held it all that time.
    bool waitForGuardUntil(Dispatcher::Lock& lock, Deadline deadline) {
        if (!guardFree.wait_until(lock, deadline, [this] { return !claimed; })) return false;
        claimed = true;
        lock.unlock();
        const eGuard had = lockGuardBy(fd, deadline);
        lock.lock();
        if (had != eGuard::Had) {
            claimed = false;
            guardFree.notify_all();
            return false;
        }
        begin();
        return true;
    }

    void releaseGuard() {
        if (std::exchange(closeWithGuard, false)) letEverythingGo();
        store();
        unlockByte(fd, kGuardByte);
        for (off_t byte : std::exchange(bytesToLetGo, {})) unlockByte(fd, byte);
        claimed = false;
        guardFree.notify_all();
        if (!closed) return;
        wanted.notify_all();
        guardAsked.notify_all();
        if (sleepingOnFutex) futexWakeAll(futexWord);
        if (watchingResets) futexWakeAll(resetsWord);
        looked.notify_all();
        Dispatcher::notifyAll();
    }

    // With the guard, as the name's last handle in this process closes: what this process still
    // has goes (a mutex it owns is abandoned, as its file going would be), and so does the name.
    void letEverythingGo() {
        std::vector<Ticket> left;
        for (const auto& [ticket, m] : mine) left.push_back(ticket);
        for (Ticket ticket : left) apply({mine[ticket].holding ? tPending::Unlock : tPending::Leave, ticket, true});
        letNameGo();
        closed = true;
    }

    // A thread of this process that holds the guard wakes the waits when it lets it go; else
    // the guard's own thread waits for it.
    void wantGuard() {
        if (claimed) return;
        guardWanted = true;
        guardAsked.notify_all();
        if (guardWaiter) return;
        guardWaiter = true;
        std::thread(
            [](std::shared_ptr<tOpenFile> file) {
                ::pthread_setname_np(::pthread_self(), "zt-mutex-guard");
                auto lock = Dispatcher::lock();
                for (;;) {
                    file->guardAsked.wait(lock, [&] { return file->guardWanted || file->closed; });
                    if (!file->guardWanted) break;
                    file->guardWanted = false;
                    file->waitForGuard(lock);
                    file->releaseGuard();
                    file->deferred = false;
                    Dispatcher::notifyAll();
                }
                file->guardWaiter = false;
            },
            shared_from_this())
            .detach();
    }

    // --- the state ---------------------------------------------------------------------------

    // With the guard: the state read and checked, what waited for the guard done, this process's
    // lines in it, and a holder that ended let go.
    void begin() {
        handedOn = false;
        const char* damage = load();
        if (!damage) damage = ownLinesDamage();
        // This process's lines gone while nobody started the state afresh: they were overwritten.
        if (!damage && resets == resetsKnown && linesLost()) damage = "a line of it was overwritten";
        if (damage) reset(damage);
        resetsKnown = resets;
        ++looks;
        looked.notify_all();
        for (const tPending& p : std::exchange(pending, {})) apply(p);
        reconcile();
        settle();
        stopHereIfAsked(platform::testing::eMutexStop::InsideACall);
    }

    // Reads the state; what is wrong with it, or null.
    // The state in one read when its lines fit the first room, as they mostly do.
    const char* load() {
        dirty = bumped = false;
        constexpr std::size_t kFirstRead = kLinesAt + kFirstLines * sizeof(tLine);
        image.resize(kFirstRead);
        const ssize_t read = ::pread(fd, image.data(), kFirstRead, 0);
        if (read < ssize_t(kLinesAt + sizeof(tLine))) return "it was cut short";
        std::memcpy(&h, image.data(), sizeof h);
        std::memcpy(&resets, image.data() + kResetsAt, sizeof resets);
        if (h.layout != kLayout) return "its header was overwritten";
        if (h.lineCount == 0 || h.lineCount > kMostLines) return "its header was overwritten";
        const std::size_t size = kLinesAt + h.lineCount * sizeof(tLine);
        if (size > std::size_t(read)) {
            if (std::size_t(read) < kFirstRead) return "it was cut short";
            image.resize(size);
            const ssize_t rest = ::pread(fd, image.data() + kFirstRead, size - kFirstRead, kFirstRead);
            if (rest != ssize_t(size - kFirstRead)) return "it was cut short";
        }
        lines.resize(h.lineCount);
        std::memcpy(lines.data(), image.data() + kLinesAt, h.lineCount * sizeof(tLine));
        if (h.nextPlace == 0 || h.nextByte == 0 || h.nextByte >= kMostByteSerials || h.holderTook > 1 || h.abandoned > 1)
            return "its header was overwritten";
        std::vector<std::uint64_t> ids, bytes;
        for (const tLine& line : lines) {
            if (!line.id) continue;
            if (line.id == kUnknownHolder || line.kind > 1 || line.place == 0 || line.place >= h.nextPlace ||
                line.byte == 0 || line.byte >= h.nextByte)
                return "a line of it was overwritten";
            ids.push_back(line.id);
            bytes.push_back(line.byte);
        }
        for (auto* values : {&ids, &bytes}) {
            std::sort(values->begin(), values->end());
            if (std::adjacent_find(values->begin(), values->end()) != values->end()) return "a line of it was overwritten";
        }
        if (h.holder && h.holder != kUnknownHolder && !find(h.holder)) return "its holder was overwritten";
        return nullptr;
    }

    // What the checks of the file alone cannot see, that this process can: a line of a wait of
    // its own that names another process, byte or kind, or one that names this process but none
    // of its waits. Null when its lines are sound.
    const char* ownLinesDamage() const {
        for (const tLine& line : lines) {
            if (!line.id) continue;
            const auto it = mine.find(line.id);
            const bool sound = it == mine.end() ? !ours(line)
                                                : ours(line) && line.byte == it->second.byte &&
                                                      line.kind == std::uint32_t(it->second.kind);
            if (!sound) return "a line of it was overwritten";
        }
        return nullptr;
    }

    bool linesLost() const {
        return std::any_of(mine.begin(), mine.end(), [this](const auto& m) {
            return !m.second.failed && m.second.byte && !std::any_of(lines.begin(), lines.end(), [&m](const tLine& line) {
                return line.id == m.first;
            });
        });
    }

    // A fresh state in place of a damaged one: the lines of other processes come back as each
    // looks again; the owner, whoever it is, still holds the owner's byte, so the mutex stays
    // owned by it alone, and is abandoned to the next owner.
    void reset(const char* damage) {
        mutexLog().report("named mutex", name + ": its file " + folder->pathOf(fileName) + " was damaged (" + damage +
                                             "); its state starts afresh and the mutex is abandoned to its next owner");
        fresh();
        // The bytes of lines start somewhere new: one that a line let go of shortly before may
        // still be slept on by a process that has not woken yet (stopped, say), which would then
        // sleep on a line that has nothing to do with its own.
        h.nextByte = 1 + randomWord() % kByteSerials;
        // Every process that waits looks again, whatever it sleeps on.
        resets = resetsKnown + 1;
        resetsBumped = true;
        h.holder = lockedElsewhere(fd, kOwnerByte) ? kUnknownHolder : 0;
        h.holderTook = h.holder ? 1 : 0;
        h.abandoned = 1;
    }

    void fresh() {
        h = tHeader{};
        h.layout = kLayout;
        h.nextPlace = 1;
        h.nextByte = 1;
        h.lineCount = kFirstLines;
        lines.assign(kFirstLines, tLine{});
        ::ftruncate(fd, kLinesAt + off_t(kFirstLines * sizeof(tLine)));
        dirty = bumped = true;
    }

    // The header's page and the lines in one write.
    void store() {
        if (!dirty) return;
        if (bumped) ++h.changes;
        h.lineCount = std::uint32_t(lines.size());
        image.resize(kLinesAt + lines.size() * sizeof(tLine));
        std::memset(image.data(), 0, kLinesAt);
        std::memcpy(image.data(), &h, sizeof h);
        std::memcpy(image.data() + kResetsAt, &resets, sizeof resets);
        std::memcpy(image.data() + kLinesAt, lines.data(), lines.size() * sizeof(tLine));
        (void)!::pwrite(fd, image.data(), image.size(), 0);
        if (bumped && futexWord) futexWakeAll(futexWord);
        if (resetsBumped && resetsWord) futexWakeAll(resetsWord);
        dirty = bumped = resetsBumped = false;
    }

    tLine* find(Ticket ticket) {
        if (!ticket) return nullptr;
        for (tLine& line : lines)
            if (line.id == ticket) return &line;
        return nullptr;
    }
    bool ours(const tLine& line) const { return line.openId == openId; }
    // A line of this process that it still has, or one of another process that still holds its
    // byte (a process that ended let its locks go).
    bool alive(const tLine& line) const {
        if (ours(line)) {
            const auto it = mine.find(line.id);
            return it != mine.end() && it->second.byte == line.byte;
        }
        return lockedElsewhere(fd, kLineBytes + off_t(line.byte));
    }
    bool holdsOwnerByte() const {
        return std::any_of(mine.begin(), mine.end(), [](const auto& m) { return m.second.holding; });
    }
    void changed() {
        dirty = true;
        bumped = true;
    }

    // A byte no line of this process uses and no other process holds, locked exclusively.
    std::uint64_t newByte() {
        for (;;) {
            const std::uint64_t serial = h.nextByte++;
            dirty = true;
            // A byte of a line that ended is still held until the guard goes (a damage may have
            // started the serials afresh).
            const bool ownAlready =
                std::any_of(mine.begin(), mine.end(), [serial](const auto& m) { return m.second.byte == serial; }) ||
                std::count(bytesToLetGo.begin(), bytesToLetGo.end(), kLineBytes + off_t(serial)) != 0;
            if (!ownAlready && lockByte(fd, kLineBytes + off_t(serial), F_WRLCK, F_OFD_SETLK)) return serial;
        }
    }

    // A line for a ticket of this process, its byte locked before it shows, so that a line
    // always has its process's lock. False when no room could be made.
    bool addLine(Ticket ticket, tMine& m) {
        tLine* room = nullptr;
        for (tLine& line : lines)
            if (!line.id) room = &line;
        if (!room) {
            const std::size_t count = std::min<std::size_t>(kMostLines, lines.size() * 2);
            const int err = count == lines.size() ? ENOMEM
                                                  : ::posix_fallocate(fd, 0, kLinesAt + off_t(count * sizeof(tLine)));
            if (err != 0) {
                m.failed = true;
                m.error = errorOf(err);
                return false;
            }
            lines.resize(count, tLine{});
            room = &lines[lines.size() / 2];
        }
        if (!m.byte) m.byte = newByte();
        *room = {ticket, h.nextPlace++, m.byte, openId, std::uint32_t(m.kind), 0};
        dirty = true;
        return true;
    }

    void removeLine(Ticket ticket) {
        if (tLine* line = find(ticket)) {
            line->id = 0;
            dirty = true;
        }
    }

    // This process's lines that the state lost (a damage started it afresh) stand in line
    // again, and its owner is the holder whatever the state said.
    void reconcile() {
        bool inLineAgain = false;
        for (auto& [ticket, m] : mine) {
            if (m.failed || !m.byte) continue;
            if (!find(ticket)) {
                // Under a new byte: a process that slept on the old one, ahead of its own wait
                // before the damage, wakes as it goes, and looks again.
                bytesToLetGo.push_back(kLineBytes + off_t(m.byte));
                m.byte = 0;
                addLine(ticket, m);
                inLineAgain = true;
            }
            if (m.holding && (h.holder != ticket || !h.holderTook)) {
                h.holder = ticket;
                h.holderTook = 1;
                dirty = true;
            }
        }
        if (inLineAgain) watchAgain();
    }

    // A holder of another process that ended lets the mutex go: abandoned if it had taken it.
    void settle() {
        if (!h.holder) return;
        if (h.holder == kUnknownHolder) {
            if (lockedElsewhere(fd, kOwnerByte)) return;
            h.abandoned = 1;
            handOn(0);
            return;
        }
        tLine* holder = find(h.holder);
        if (holder && alive(*holder)) return;
        if (h.holderTook) h.abandoned = 1;
        if (holder) holder->id = 0;
        handOn(0);
    }

    // Hands the mutex to the first living wait in line past that place, or leaves it free.
    void handOn(std::uint64_t pastPlace) {
        h.holder = 0;
        h.holderTook = 0;
        for (;;) {
            tLine* first = nullptr;
            for (tLine& line : lines)
                if (line.id && line.place > pastPlace && (!first || line.place < first->place)) first = &line;
            if (!first) break;
            if (alive(*first)) {
                h.holder = first->id;
                break;
            }
            first->id = 0;
        }
        handedOn = true;
        changed();
    }

    // The lines of processes that ended go.
    void sweep() {
        for (tLine& line : lines)
            if (line.id && line.id != h.holder && !alive(line)) {
                line.id = 0;
                dirty = true;
            }
    }

    // A line keeps its place under a new byte, and the old one is let go with the guard: the wait
    // behind it, asleep on that byte, wakes.
    void newByteFor(Ticket ticket) {
        tLine* line = find(ticket);
        auto it = mine.find(ticket);
        if (!line || it == mine.end()) return;
        const std::uint64_t old = it->second.byte;
        line->byte = it->second.byte = newByte();
        dirty = true;
        bytesToLetGo.push_back(kLineBytes + off_t(old));
    }

    void end(Ticket ticket) {
        const auto it = mine.find(ticket);
        if (it == mine.end()) return;
        removeLine(ticket);
        if (it->second.byte) bytesToLetGo.push_back(kLineBytes + off_t(it->second.byte));
        mine.erase(it);
        ++localChanges;
    }

    // Does what this process asked; a change that its watcher may have to look at again bumps
    // localChanges.
    void apply(const tPending& p) {
        const auto it = mine.find(p.ticket);
        if (it == mine.end()) return;
        tMine& m = it->second;
        switch (p.op) {
        case tPending::Enter:
            if (!m.byte && !m.failed) addLine(p.ticket, m);
            ++localChanges;
            break;
        case tPending::Leave: {
            const bool handed = h.holder == p.ticket;
            end(p.ticket);
            if (handed) handOn(0);
            break;
        }
        case tPending::Unlock:
            // The owner's byte says who owns it, whatever the state says.
            h.abandoned = h.abandoned || p.abandoned;
            end(p.ticket);
            unlockByte(fd, kOwnerByte);
            handOn(0);
            break;
        case tPending::GiveBack: {
            if (!m.holding) break;
            m.holding = false;
            unlockByte(fd, kOwnerByte);
            h.abandoned = p.abandoned;
            const tLine* line = find(p.ticket);
            handOn(line ? line->place : 0);
            newByteFor(p.ticket);
            ++localChanges;
            break;
        }
        case tPending::Decline: {
            const tLine* line = find(p.ticket);
            if (!line || h.holder != p.ticket || h.holderTook) break;
            handOn(line->place);
            newByteFor(p.ticket);
            ++localChanges;
            break;
        }
        }
    }

    // Does p now if the guard can be had, else once it is.
    void request(const tPending& p) {
        pending.push_back(p);
        if (tryGuard()) releaseGuard();
    }

    // Whether a wait of this process may take the mutex now, or must be told its line failed.
    bool takeableHere() const {
        if (h.holder == 0) return true;
        const auto it = mine.find(h.holder);
        if (it != mine.end() && !h.holderTook) return true;
        return std::any_of(mine.begin(), mine.end(), [](const auto& m) { return m.second.failed; });
    }

    bool waitingHere() const {
        return std::any_of(mine.begin(), mine.end(), [](const auto& m) { return !m.second.holding; });
    }

    // --- the watcher -------------------------------------------------------------------------

    struct tSleep {
        enum { Park, Byte, Futex } on = Park;
        off_t byte = 0;
        std::uint32_t seen = 0;
    };

    // What may change the state for this process's first wait, that only another process does:
    // the wait just ahead of it (the holder, for the first in line), which wakes it by letting its
    // byte go; with no holder, whoever takes the mutex, which bumps the futex word.
    tSleep sleepFor() {
        const tLine* first = nullptr;
        for (const tLine& line : lines)
            if (line.id && ours(line) && line.id != h.holder && mine.count(line.id) &&
                (!first || line.place < first->place))
                first = &line;
        if (!first || h.holder == first->id) return {};
        // The wait just ahead, if its process still runs (one that ended lets its byte go).
        tLine* ahead = nullptr;
        for (;;) {
            ahead = nullptr;
            for (tLine& line : lines)
                if (line.id && line.id != h.holder && line.place < first->place && (!ahead || line.place > ahead->place))
                    ahead = &line;
            if (!ahead || alive(*ahead)) break;
            ahead->id = 0;
            dirty = true;
        }
        if (ahead && !ours(*ahead)) return {tSleep::Byte, kLineBytes + off_t(ahead->byte), 0};
        if (ahead) return {};
        if (h.holder == 0) return {tSleep::Futex, 0, h.changes};
        if (h.holder == kUnknownHolder) return holdsOwnerByte() ? tSleep{} : tSleep{tSleep::Byte, kOwnerByte, 0};
        for (const tLine& line : lines)
            if (line.id == h.holder) return ours(line) ? tSleep{} : tSleep{tSleep::Byte, kLineBytes + off_t(line.byte), 0};
        return {tSleep::Futex, 0, h.changes};
    }

    // Wakes the waits of this process at each look at the state, then sleeps until it may change.
    static void watch(std::shared_ptr<tOpenFile> file, std::uint64_t generation) {
        ::pthread_setname_np(::pthread_self(), "zt-mutex-watch");
        auto lock = Dispatcher::lock();
        for (;;) {
            file->wanted.wait(lock, [&] { return file->closed || file->waitingHere(); });
            if (file->closed) break;
            file->lookAsked = false;
            file->waitForGuard(lock);
            tSleep sleep = file->sleepFor();
            file->releaseGuard();
            sleep.seen = file->h.changes;  // as stored
            const std::uint64_t seen = file->localChanges;
            // The waits look again only when one of them may now take the mutex, or could not look.
            const bool takeable = file->takeableHere();
            if (takeable || std::exchange(file->deferred, false)) Dispatcher::notifyAll();
            if (file->localChanges != seen) continue;
            if (sleep.on == tSleep::Park) {
                file->wanted.wait(lock, [&] {
                    return file->closed || file->localChanges != seen || (takeable && file->lookAsked);
                });
                continue;
            }
            file->sleepingOnFutex = sleep.on == tSleep::Futex;
            file->watcherOnByte = sleep.on == tSleep::Byte;
            lock.unlock();
            if (sleep.on == tSleep::Byte) {
                lockByte(file->sleepFd, sleep.byte, F_RDLCK, F_OFD_SETLKW);
                unlockByte(file->sleepFd, sleep.byte);
            } else {
                futexWait(file->futexWord, sleep.seen);
            }
            lock.lock();
            if (file->watcherGeneration != generation) return;  // another took over meanwhile
            file->sleepingOnFutex = false;
            file->watcherOnByte = false;
        }
        file->watching = false;
    }

    // This process's lines stand in line again after a damage: what the watcher sleeps on was
    // ahead of them before, and may now be behind them, waiting for them.
    void watchAgain() {
        if (!watcherOnByte) return;
        watcherOnByte = false;
        watching = false;
        ++watcherGeneration;
        if (waitingHere()) watchFromNowOn();
    }

    // Sleeps until a process starts the state afresh, then has this process look again: its
    // watcher may sleep on a process that stood ahead of its waits before, which may be stopped,
    // while its waits stand in line no more. The word is read through the descriptor: a file cut
    // short faults the sleep, and the thread then rests until this process looks at the file again
    // (which makes it whole).
    static void watchResets(std::shared_ptr<tOpenFile> file) {
        ::pthread_setname_np(::pthread_self(), "zt-mutex-reset");
        auto lock = Dispatcher::lock();
        std::uint32_t seen = file->resetsKnown;
        while (!file->closed) {
            lock.unlock();
            const bool slept = futexWait(file->resetsWord, seen);
            std::uint32_t now = 0;
            const bool read = ::pread(file->fd, &now, sizeof now, kResetsAt) == ssize_t(sizeof now);
            lock.lock();
            if (file->closed) break;
            if (slept && read && now == seen) continue;  // woken for nothing of its own
            if (read) seen = now;
            const bool lookedSince = read && now == file->resetsKnown;
            if (!lookedSince && file->waitingHere()) {
                if (std::exchange(file->watcherOnByte, false)) {
                    file->watching = false;
                    ++file->watcherGeneration;
                }
                file->watchFromNowOn();
            }
            if (!slept || !read) {
                const std::uint64_t looks = file->looks;
                file->looked.wait(lock, [&] { return file->closed || file->looks != looks; });
            }
        }
    }

    void watchFromNowOn() {
        lookAsked = true;
        wanted.notify_all();
        if (!watchingResets && resetsWord) {
            watchingResets = true;
            std::thread(watchResets, shared_from_this()).detach();
        }
        if (watching) return;
        if (sleepFd < 0) {
            // The same file, whatever became of its name.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            sleepFd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
            if (sleepFd < 0) sleepFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);  // without /proc: the same open
        }
        watching = true;
        std::thread(watch, shared_from_this(), watcherGeneration).detach();
    }

    // --- open and close ----------------------------------------------------------------------

    enum class eJoin { Joined, Again, Refused };

    std::string path() const { return folder->pathOf(fileName); }

    // The name taken: on its file, then on the folder (let go in the other order, so that a
    // process that holds it on the folder holds it on its file too).
    bool holdName() {
        if (!lockByte(fd, nameByte, F_RDLCK, F_OFD_SETLK) || !lockByte(fd, kEarlierExistsByte, F_RDLCK, F_OFD_SETLK))
            return false;
        if (folderFd < 0) folderFd = ::openat(folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return folderFd >= 0 && lockByte(folderFd, nameByte, F_RDLCK, F_OFD_SETLK);
    }

    void letNameBytesGo() {
        if (folderFd >= 0) unlockByte(folderFd, nameByte);
        unlockByte(fd, nameByte);
        unlockByte(fd, kEarlierExistsByte);
    }

    // Whether a file of the name that was removed while open is still held by another process,
    // when no other process holds this one: the folder shows it, and (for a process of an
    // earlier build, or a folder made anew) so may the kernel's list of locks.
    bool heldThroughAnotherFile() const {
        return lockedElsewhere(folderFd, nameByte, eHeld::AtAll) || listedInAnotherFile();
    }

    bool listedInAnotherFile() const {
        struct stat folderIdentity{};
        ::fstat(folder->fd(), &folderIdentity);
        return lockedInAnotherFile(identity, folderIdentity, nameByte);
    }

    // The name is not opened: the reason told (once) when there is one, the name's bytes let go.
    eJoin refuse(DWORD why, const std::string& report, DWORD& error) {
        if (!report.empty()) reports().refused(path(), name + ": " + report);
        letNameBytesGo();
        error = why;
        return eJoin::Refused;
    }

    eJoin refuseEarlierForm(DWORD& error) {
        std::uint32_t layout = 0;
        if (::pread(fd, &layout, sizeof layout, 0) != ssize_t(sizeof layout) || layout != kEarlierLayout)
            return eJoin::Joined;
        return refuse(ERROR_ACCESS_DENIED,
                      "its file " + path() + " is held open by a process of an earlier build, in a form this one "
                                             "does not share",
                      error);
    }

    bool mapFutexWord() {
        void* page = ::mmap(nullptr, kLinesAt, PROT_READ, MAP_SHARED, fd, 0);
        if (page == MAP_FAILED) return false;
        mapped = page;
        futexWord = static_cast<const char*>(page) + offsetof(tHeader, changes);
        resetsWord = static_cast<const char*>(page) + kResetsAt;
        return true;
    }

    // With the guard, which this open holds alone: the name taken, made new when no other
    // process has it open, and its state read.
    eJoin joinWithGuard(eOpen how, bool& existed, DWORD& error) {
        if (!stillNamed()) return eJoin::Again;
        existed = lockedElsewhere(fd, nameByte, eHeld::AtAll) || lockedElsewhere(fd, kEarlierExistsByte, eHeld::AtAll);
        if (!existed && how == eOpen::OpenExisting) return refuse(ERROR_FILE_NOT_FOUND, "", error);
        if (!existed) stopHereIfAsked(platform::testing::eMutexStop::MakingAName);
        if (!holdName()) return refuse(ERROR_ACCESS_DENIED, "", error);
        if (!existed) {
            // A file of this name removed while processes still have it open is still that
            // mutex for them: a new one beside it would have a second owner.
            if (heldThroughAnotherFile()) {
                ::unlinkat(folder->fd(), fileName.c_str(), 0);
                return refuse(ERROR_ACCESS_DENIED,
                              "its file " + path() + " was removed while another process still has it open; the name "
                                                     "can be made again once that process closes it",
                              error);
            }
            // A name that no process holds open is a new mutex, whatever its last owner left.
            ::ftruncate(fd, 0);
            fresh();
        } else {
            if (refuseEarlierForm(error) == eJoin::Refused) return eJoin::Refused;
            if (const char* damage = load()) reset(damage);
            settle();
        }
        if (::posix_fallocate(fd, 0, kLinesAt + off_t(lines.size() * sizeof(tLine))) != 0)
            return refuse(ERROR_DISK_FULL, "", error);
        if (!mapFutexWord()) return refuse(ERROR_NOT_ENOUGH_MEMORY, "", error);
        // Nobody else has the name open while this one holds the guard: owned now, the new mutex is
        // owned before anyone can open it.
        if (!existed && how == eOpen::CreateOwned) {
            const Ticket ticket = nextId++;
            tMine& m = mine[ticket];
            m.holding = true;
            addLine(ticket, m);
            lockByte(fd, kOwnerByte, F_WRLCK, F_OFD_SETLK);
            h.holder = ticket;
            h.holderTook = 1;
        }
        store();
        unlockByte(fd, kGuardByte);
        return eJoin::Joined;
    }

    // The process that holds the guard does not answer. A name that another process has open
    // is joined without it: taken first and looked for then, so that a process that lets it go
    // meanwhile sees this one and keeps the file; the state is read at the first look, once the
    // guard is had. A name that no other process has open may be being made or removed by the
    // one that does not answer: it is not opened now.
    eJoin joinWithoutGuard(eOpen how, bool& existed, DWORD& error) {
        if (!lockByte(fd, nameByte, F_RDLCK, F_OFD_SETLK) || !lockByte(fd, kEarlierExistsByte, F_RDLCK, F_OFD_SETLK))
            return refuse(ERROR_ACCESS_DENIED, "", error);
        existed = lockedElsewhere(fd, nameByte, eHeld::AtAll) || lockedElsewhere(fd, kEarlierExistsByte, eHeld::AtAll);
        if (!existed && how == eOpen::OpenExisting) return refuse(ERROR_FILE_NOT_FOUND, "", error);
        if (!existed)
            return refuse(ERROR_TIMEOUT,
                          "its file " + path() + " is held by a process that does not answer (stopped?) as it makes "
                                                 "or removes the name; the name can be made once that process goes on",
                          error);
        if (!stillNamed()) return eJoin::Again;
        if (!holdName()) return refuse(ERROR_ACCESS_DENIED, "", error);
        if (listedInAnotherFile())
            return refuse(ERROR_ACCESS_DENIED,
                          "its file " + path() + " was removed while another process still has it open; the name can "
                                                 "be made again once that process closes it",
                          error);
        if (refuseEarlierForm(error) == eJoin::Refused) return eJoin::Refused;
        if (!mapFutexWord()) return refuse(ERROR_NOT_ENOUGH_MEMORY, "", error);
        return eJoin::Joined;
    }

    // Whether the folder still names this file: a closer that removed it leaves an opener that
    // found it to open the name again.
    bool stillNamed() const {
        struct stat named{};
        return ::fstatat(folder->fd(), fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, identity);
    }

    // With the guard: this process lets the name go, and removes its file when no other process
    // holds it open. An opener that found the file meanwhile waits for the guard, finds it gone
    // and opens the name again.
    void letNameGo() {
        letNameBytesGo();
        stopHereIfAsked(platform::testing::eMutexStop::LettingTheNameGo);
        const bool last =
            !lockedElsewhere(fd, nameByte, eHeld::AtAll) && !lockedElsewhere(fd, kEarlierExistsByte, eHeld::AtAll);
        if (last && stillNamed()) {
            ::unlinkat(folder->fd(), fileName.c_str(), 0);
            dirty = false;
        }
    }
};

namespace {

// The names this process has open, so that a process that exits without closing them (as Win32
// closes every handle of a process that ends) leaves no file behind.
struct tOpenNames {
    std::mutex mutex;
    std::vector<std::weak_ptr<MutexFile::tOpenFile>> files;
};

tOpenNames& openNames() {
    static auto* names = new tOpenNames;  // never destroyed: used at exit
    return *names;
}

// At exit, without waiting for a guard that another process holds: a name whose file stays is
// made afresh by its next opener.
void letNamesGoAtExit() {
    tOpenNames& names = openNames();
    std::lock_guard<std::mutex> g(names.mutex);
    auto lock = Dispatcher::lock();
    for (const auto& weak : names.files) {
        const auto file = weak.lock();
        if (!file || file->closed || file->claimed || !lockByte(file->fd, kGuardByte, F_WRLCK, F_OFD_SETLK)) continue;
        file->letNameGo();
        unlockByte(file->fd, kGuardByte);
    }
}

void keepOpen(const std::shared_ptr<MutexFile::tOpenFile>& file) {
    tOpenNames& names = openNames();
    std::lock_guard<std::mutex> g(names.mutex);
    static const bool atExit = std::atexit(letNamesGoAtExit) == 0;
    (void)atExit;
    auto& files = names.files;
    files.erase(std::remove_if(files.begin(), files.end(), [](const auto& f) { return f.expired(); }), files.end());
    files.push_back(file);
}

}  // namespace

std::unique_ptr<MutexFile> MutexFile::open(const std::u16string& name, eOpen how, bool& existed, DWORD& error) {
    const std::string folderPath = wire::hostRuntimeFolder() + "/mutex";
    const bool create = how != eOpen::OpenExisting;
    const Deadline deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        // A name is opened in a folder of this user's only, so no other user can hold or take it;
        // a link put in place of its file is not followed. Opening a name makes no folder.
        std::string reason;
        Folder held = openPrivateFolder(folderPath, create ? eMake::Create : eMake::Existing, reason);
        if (!held) {
            const int err = errno;
            error = err == ENOENT || err == ENOTDIR ? errorOf(err) : ERROR_PATH_NOT_FOUND;
            // No folder yet is no name yet; anything else in the way is told.
            if (err != ENOENT) reports().refused(folderPath, platform::utf16ToUtf8(name) + ": " + reason);
            return nullptr;
        }
        auto file = std::make_shared<tOpenFile>();
        file->folder = held;
        file->fileName = fileNameOf(name);
        file->name = platform::utf16ToUtf8(name);
        // The name's byte is the same for every process of this root, whatever became of the
        // folder, and differs between roots that share names.
        const std::string path = held->pathOf(file->fileName);
        file->nameByte = kNameBytes + off_t(fnv1a(path) % kNameByteRange);
        file->fd = openNameFile(*held, file->fileName, create, reason);
        if (file->fd < 0) {
            const int err = errno;
            error = errorOf(err);
            // What is not a file where the name's file should be (a folder, a link, a FIFO) is
            // nobody's mutex, and may be someone's data: it is told and left as it is.
            if (err != ENOENT)
                reports().refused(path, file->name + ": " + reason + "; the name cannot be opened while that is there");
            return nullptr;
        }
        // Nobody else knows this open yet: the guard, once had, is this thread's alone.
        const eGuard guard = ::fstat(file->fd, &file->identity) == 0 ? lockGuardBy(file->fd, deadline) : eGuard::Failed;
        if (guard == eGuard::Failed) {
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        const tOpenFile::eJoin joined =
            guard == eGuard::Had ? file->joinWithGuard(how, existed, error) : file->joinWithoutGuard(how, existed, error);
        if (joined == tOpenFile::eJoin::Again) continue;  // removed by the last to close it: open it again
        if (joined == tOpenFile::eJoin::Refused) return nullptr;
        reports().opened(path);
        keepOpen(file);
        return std::unique_ptr<MutexFile>(new MutexFile(std::move(file)));
    }
    error = ERROR_ACCESS_DENIED;
    return nullptr;
}

// A close waits for the guard a short while at most: a process that holds it longer does not
// answer, and whichever thread of this process has the guard next closes the name (which stays
// open until then, as it does for that process).
MutexFile::~MutexFile() {
    auto lock = Dispatcher::lock();
    file_->closeWithGuard = true;
    if (file_->waitForGuardUntil(lock, std::chrono::steady_clock::now() + kAnswerWithin))
        file_->releaseGuard();
    else
        file_->wantGuard();
}

MutexFile::Ticket MutexFile::createdOwned() const {
    auto lock = Dispatcher::lock();
    for (const auto& [ticket, m] : file_->mine)
        if (m.holding) return ticket;
    return 0;
}

MutexFile::Ticket MutexFile::enter(eWait kind) {
    const Ticket ticket = file_->nextId++;
    file_->mine[ticket].kind = kind;
    file_->request({tOpenFile::tPending::Enter, ticket, false});
    return ticket;
}

bool MutexFile::availableTo(Ticket ticket) {
    if (!file_->tryGuard()) return false;
    const tHeader& h = file_->h;
    const bool available = h.holder == 0 || (h.holder == ticket && ticket && !h.holderTook);
    file_->releaseGuard();
    if (!available && file_->waitingHere()) file_->watchFromNowOn();
    return available;
}

MutexFile::eLocked MutexFile::take(Ticket& ticket) {
    if (!file_->tryGuard()) return eLocked::Later;
    tOpenFile& f = *file_;
    struct tRelease {
        tOpenFile& f;
        ~tRelease() { f.releaseGuard(); }
    } release{f};
    tHeader& h = f.h;
    const bool free = h.holder == 0;
    if (!free && (h.holder != ticket || !ticket || h.holderTook)) return eLocked::Busy;
    const auto it = f.mine.find(ticket);
    if (ticket && it != f.mine.end() && it->second.failed) {
        SetLastError(it->second.error);
        return eLocked::Failed;
    }
    if (ticket && (it == f.mine.end() || !f.find(ticket))) return eLocked::Busy;
    // The owner's byte, which nobody else can hold while it is owned, whatever the state says.
    if (!lockByte(f.fd, kOwnerByte, F_WRLCK, F_OFD_SETLK)) {
        h.holder = kUnknownHolder;
        h.holderTook = 1;
        f.changed();
        return eLocked::Busy;
    }
    // A wait that took no place in line takes one as it takes the mutex.
    if (!ticket) {
        const Ticket added = f.nextId++;
        tOpenFile::tMine& m = f.mine[added];
        if (!f.addLine(added, m)) {
            SetLastError(m.error);
            f.mine.erase(added);
            unlockByte(f.fd, kOwnerByte);
            return eLocked::Failed;
        }
        ticket = added;
    }
    f.mine[ticket].holding = true;
    h.holder = ticket;
    h.holderTook = 1;
    const bool abandoned = std::exchange(h.abandoned, 0) != 0;
    f.dirty = true;
    ++f.localChanges;
    // Whoever slept on the futex word for want of a holder sleeps on this one's byte now.
    if (free) f.changed();
    return abandoned ? eLocked::Abandoned : eLocked::Locked;
}

bool MutexFile::leave(Ticket ticket) {
    if (!file_->mine.count(ticket)) return false;
    file_->pending.push_back({tOpenFile::tPending::Leave, ticket, false});
    if (!file_->tryGuard()) return false;
    const bool handed = file_->handedOn;
    file_->releaseGuard();
    return handed;
}

void MutexFile::unlock(Ticket owner, eUnlock how) {
    if (!file_->mine.count(owner)) return;
    file_->request({tOpenFile::tPending::Unlock, owner, how == eUnlock::Abandoned});
}

void MutexFile::giveBack(Ticket ticket, bool wasAbandoned) {
    file_->request({tOpenFile::tPending::GiveBack, ticket, wasAbandoned});
}

void MutexFile::decline(Ticket ticket) {
    if (!ticket || !file_->mine.count(ticket)) return;
    const auto& pending = file_->pending;
    if (!pending.empty() && pending.back().op == tOpenFile::tPending::Decline && pending.back().ticket == ticket) return;
    file_->request({tOpenFile::tPending::Decline, ticket, false});
}

int MutexFile::waitsInLine() {
    auto lock = Dispatcher::lock();
    file_->waitForGuard(lock);
    file_->sweep();
    const tHeader& h = file_->h;
    const int count = int(std::count_if(file_->lines.begin(), file_->lines.end(),
                                        [&h](const tLine& line) { return line.id && line.id != h.holder; }));
    file_->releaseGuard();
    Dispatcher::notifyAll();
    return count;
}

}  // namespace platform::win32

namespace platform {

void setMutexLog(std::FILE* log) { win32::mutexLog().set(log); }

}  // namespace platform

void platform::testing::stopInTheNextMutexCall(eMutexStop where) { platform::win32::stopPoint() = int(where); }
