#include "kernel32/MutexFile.h"

#include "platform/Dispatcher.h"
#include "platform/HostSocket.h"
#include "platform/RootFolder.h"
#include "platform/Text.h"

#include <winbase.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <linux/futex.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::win32 {
namespace {

constexpr off_t kExistsByte = 1;
constexpr off_t kGuardByte = 2;
// Ticket t's byte is kTicketBytes + t: far past the state, and never the same for two tickets.
constexpr off_t kTicketBytes = off_t(1) << 20;
constexpr std::size_t kLongestPlainName = 200;
constexpr std::uint32_t kLayout = 0x5a544d02;
constexpr std::size_t kLines = 200;  // waits in line at once, over every process

struct tLine {
    std::uint64_t ticket;  // 0: a free line
    std::uint64_t openId;  // the open file (so the process) that waits
    std::uint32_t kind;    // MutexFile::eWait
    std::uint32_t unused;
};

// The state every process maps, changed only with the guard byte locked.
struct tState {
    std::uint32_t layout;
    std::atomic<std::uint32_t> changes;  // bumped whenever the holder changes; a futex word
    std::uint64_t nextTicket;
    std::uint64_t holder;    // the ticket holding the mutex, 0 when free
    std::uint32_t holderTook;  // the holder took it (else it was handed to a wait not yet back)
    std::uint32_t abandoned;   // its last owner ended holding it: the next taker is told
    tLine lines[kLines];
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
constexpr std::size_t kMappedSize = (sizeof(tState) + 4095) / 4096 * 4096;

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
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : utf8) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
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

// True when another open file holds the byte locked exclusively (shared locks do not count).
bool lockedElsewhere(int fd, off_t byte) {
    struct flock range{};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// True when another open file holds the existence byte.
bool heldElsewhere(int fd) {
    struct flock range{};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kExistsByte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

off_t byteOf(MutexFile::Ticket ticket) { return kTicketBytes + static_cast<off_t>(ticket); }

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

DWORD errorOf(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_ACCESS_DENIED;
    }
}

std::uint64_t newOpenId() {
    std::random_device random;
    return (std::uint64_t(random()) << 32 | random()) | 1;
}

}  // namespace

// One open of the name's file and its mapping. The watcher thread holds it too, so it may
// outlive the MutexFile until the holder it sleeps on lets go.
struct MutexFile::tOpenFile {
    int fd = -1;
    tState* state = nullptr;
    const std::uint64_t openId = newOpenId();
    // This process's side, under the dispatcher lock.
    int waiting = 0;  // tickets of this open in line
    bool watching = false;
    bool closed = false;
    std::condition_variable wanted;  // the watcher waits here while no wait stands in line

    ~tOpenFile() {
        if (state) ::munmap(state, kMappedSize);
        if (fd >= 0) ::close(fd);
    }

    // The guard byte, held while the state is read or changed.
    class tGuard {
    public:
        explicit tGuard(const tOpenFile& f) : fd_(f.fd) { lockByte(fd_, kGuardByte, F_WRLCK, F_OFD_SETLKW); }
        ~tGuard() { lockByte(fd_, kGuardByte, F_UNLCK, F_OFD_SETLK); }

    private:
        int fd_;
    };

    tLine* lineOf(Ticket ticket) {
        for (tLine& line : state->lines)
            if (line.ticket == ticket) return ticket ? &line : nullptr;
        return nullptr;
    }
    bool ours(const tLine& line) const { return line.openId == openId; }
    // A line of another process whose ticket byte nobody holds: that process ended.
    bool alive(const tLine& line) const { return ours(line) || lockedElsewhere(fd, byteOf(line.ticket)); }

    void changed() {
        state->changes.fetch_add(1);
        futexWakeAll(state->changes);
    }

    // Hands the mutex to the first living wait on it alone, or leaves it free.
    void handOn() {
        state->holder = 0;
        state->holderTook = 0;
        for (;;) {
            tLine* first = nullptr;
            for (tLine& line : state->lines)
                if (line.ticket && line.kind == std::uint32_t(eWait::Alone) && (!first || line.ticket < first->ticket))
                    first = &line;
            if (!first) break;
            if (alive(*first)) {
                state->holder = first->ticket;
                break;
            }
            first->ticket = 0;
        }
        changed();
    }

    // A holder of another process that ended lets the mutex go: abandoned if it had taken it.
    void settle() {
        if (!state->holder) return;
        tLine* holder = lineOf(state->holder);
        if (holder && alive(*holder)) return;
        if (state->holderTook) state->abandoned = 1;
        if (holder) holder->ticket = 0;
        handOn();
    }

    // Frees the lines of processes that ended; true when one was freed.
    bool sweep() {
        bool freed = false;
        for (tLine& line : state->lines)
            if (line.ticket && line.ticket != state->holder && !alive(line)) {
                line.ticket = 0;
                freed = true;
            }
        return freed;
    }

    Ticket newLine(eWait kind);

    void end(tLine& line) {
        const Ticket ticket = line.ticket;
        line.ticket = 0;
        lockByte(fd, byteOf(ticket), F_UNLCK, F_OFD_SETLK);
    }

    static void watch(std::shared_ptr<tOpenFile> file);
};

// Wakes the waits of this process at each look at the state, then sleeps until it may change: on
// the ticket byte of a holder in another process (its release, or its end), else on the state's
// futex word (a holder coming or going). Parks while no wait stands in line.
void MutexFile::tOpenFile::watch(std::shared_ptr<tOpenFile> file) {
    for (;;) {
        Ticket sleepOn = 0;
        std::uint32_t seen = 0;
        {
            auto lock = Dispatcher::lock();
            file->wanted.wait(lock, [&] { return file->closed || file->waiting > 0; });
            if (file->closed) {
                file->watching = false;
                return;
            }
            {
                tGuard guard(*file);
                file->settle();
                seen = file->state->changes.load();
                const tLine* holder = file->lineOf(file->state->holder);
                if (holder && !file->ours(*holder)) sleepOn = holder->ticket;
            }
            // What it saw may have changed since the waits last looked.
            Dispatcher::notifyAll();
        }
        if (sleepOn) {
            lockByte(file->fd, byteOf(sleepOn), F_RDLCK, F_OFD_SETLKW);
            lockByte(file->fd, byteOf(sleepOn), F_UNLCK, F_OFD_SETLK);
        } else {
            futexWait(file->state->changes, seen);
        }
    }
}

std::unique_ptr<MutexFile> MutexFile::open(const std::u16string& name, eOpen how, bool& existed, DWORD& error) {
    const std::string folder = wire::hostRuntimeFolder() + "/mutex";
    const bool create = how != eOpen::OpenExisting;
    // A name is opened in a folder of this user's only, so no other user can hold or take it;
    // a link put in place of its file is not followed. Opening a name makes no folder.
    std::string reason;
    const Folder held = openPrivateFolder(folder, create ? eMake::Create : eMake::Existing, reason);
    if (!held) {
        error = errno == ENOENT || errno == ENOTDIR ? errorOf(errno) : ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    auto file = std::make_shared<tOpenFile>();
    file->fd = openNameFile(*held, fileNameOf(name), create, reason);
    if (file->fd < 0) {
        error = errorOf(errno);
        return nullptr;
    }
    const int fd = file->fd;
    if (!lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLKW)) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    existed = heldElsewhere(fd);
    bool taken = create || existed;
    // A name that no process holds open is a new mutex, whatever its last owner left.
    if (taken && !existed)
        taken = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, kMappedSize) == 0;
    struct stat st{};
    if (taken && ::fstat(fd, &st) == 0 && std::size_t(st.st_size) >= kMappedSize) {
        void* mapped = ::mmap(nullptr, kMappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        file->state = mapped == MAP_FAILED ? nullptr : static_cast<tState*>(mapped);
    }
    taken = taken && file->state;
    if (taken && !existed) {
        file->state->layout = kLayout;
        file->state->nextTicket = 1;
    }
    taken = taken && file->state->layout == kLayout && lockByte(fd, kExistsByte, F_RDLCK, F_OFD_SETLK);
    // Nobody else has the name open while this one holds the guard: owned now, the new mutex is
    // owned before anyone can open it.
    if (taken && !existed && how == eOpen::CreateOwned) {
        const Ticket ticket = file->state->nextTicket++;
        file->state->lines[0] = {ticket, file->openId, std::uint32_t(eWait::Alone), 0};
        file->state->holder = ticket;
        file->state->holderTook = 1;
        taken = lockByte(fd, byteOf(ticket), F_WRLCK, F_OFD_SETLK);
    }
    lockByte(fd, kGuardByte, F_UNLCK, F_OFD_SETLK);
    if (!taken) {
        // A file that no process holds open is a mutex nobody has: the name is free.
        error = create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return std::unique_ptr<MutexFile>(new MutexFile(std::move(file)));
}

MutexFile::~MutexFile() {
    auto lock = Dispatcher::lock();
    {
        // A mutex closed while this process owns it is abandoned, as its file going would be.
        tOpenFile::tGuard guard(*file_);
        tLine* holder = file_->lineOf(file_->state->holder);
        if (holder && file_->ours(*holder)) {
            file_->state->abandoned = file_->state->holderTook;
            file_->end(*holder);
            file_->handOn();
        }
    }
    file_->closed = true;
    file_->wanted.notify_all();
    if (file_->watching) file_->changed();  // a watcher asleep on the futex word looks again
}

MutexFile::Ticket MutexFile::createdOwned() const {
    auto lock = Dispatcher::lock();
    tOpenFile::tGuard guard(*file_);
    const tLine* holder = file_->lineOf(file_->state->holder);
    return holder && file_->ours(*holder) ? holder->ticket : 0;
}

MutexFile::Ticket MutexFile::enter(eWait kind) {
    tOpenFile::tGuard guard(*file_);
    const Ticket ticket = file_->newLine(kind);
    if (ticket) ++file_->waiting;
    return ticket;
}

// With the guard held: a line of this process, its byte locked before it shows, so a line
// always has its process's lock.
MutexFile::Ticket MutexFile::tOpenFile::newLine(eWait kind) {
    tState& state = *this->state;
    tLine* free = nullptr;
    for (tLine& line : state.lines)
        if (!line.ticket) free = &line;
    if (!free && sweep()) return newLine(kind);
    if (!free) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const Ticket ticket = state.nextTicket++;
    if (!lockByte(fd, byteOf(ticket), F_WRLCK, F_OFD_SETLK)) {
        SetLastError(errorOf(errno));
        return 0;
    }
    *free = {ticket, openId, std::uint32_t(kind), 0};
    return ticket;
}

bool MutexFile::availableTo(Ticket ticket) {
    bool available;
    {
        tOpenFile::tGuard guard(*file_);
        file_->settle();
        const tState& state = *file_->state;
        available = state.holder == 0 || (state.holder == ticket && !state.holderTook);
    }
    if (available || file_->waiting == 0) return available;
    if (!file_->watching) {
        file_->watching = true;
        std::thread(tOpenFile::watch, file_).detach();
    }
    file_->wanted.notify_all();
    return false;
}

MutexFile::eLocked MutexFile::take(Ticket& ticket) {
    tOpenFile::tGuard guard(*file_);
    file_->settle();
    tState& state = *file_->state;
    const bool free = state.holder == 0;
    if (!free && (state.holder != ticket || state.holderTook)) return eLocked::Busy;
    // A wait that took no place in line takes one as it takes the mutex.
    if (ticket == 0) ticket = file_->newLine(eWait::Alone);
    else if (file_->lineOf(ticket)) --file_->waiting;
    else ticket = 0;
    if (!ticket) return eLocked::Busy;
    state.holder = ticket;
    state.holderTook = 1;
    const bool abandoned = std::exchange(state.abandoned, 0) != 0;
    // Watchers that slept on the futex word for want of a holder sleep on this one's byte now.
    if (free) file_->changed();
    return abandoned ? eLocked::Abandoned : eLocked::Locked;
}

bool MutexFile::leave(Ticket ticket) {
    tOpenFile::tGuard guard(*file_);
    tLine* line = file_->lineOf(ticket);
    if (!line) return false;
    tState& state = *file_->state;
    const bool handed = state.holder == ticket;
    file_->end(*line);
    --file_->waiting;
    if (handed) file_->handOn();
    // The last wait of this process gone, its watcher stops sleeping on the futex word.
    if (file_->waiting == 0 && file_->watching && !handed) file_->changed();
    return handed;
}

void MutexFile::unlock(Ticket owner, eUnlock how) {
    tOpenFile::tGuard guard(*file_);
    tState& state = *file_->state;
    tLine* line = file_->lineOf(owner);
    if (!line || state.holder != owner) return;
    state.abandoned = how == eUnlock::Abandoned;
    file_->end(*line);
    file_->handOn();
}

void MutexFile::giveBack(Ticket ticket, bool wasAbandoned) {
    tOpenFile::tGuard guard(*file_);
    tState& state = *file_->state;
    if (state.holder != ticket) return;
    state.abandoned = wasAbandoned;
    ++file_->waiting;
    file_->handOn();
}

int MutexFile::waitsInLine() {
    tOpenFile::tGuard guard(*file_);
    file_->sweep();
    const tState& state = *file_->state;
    return int(std::count_if(std::begin(state.lines), std::end(state.lines), [&state](const tLine& line) {
        return line.ticket && line.ticket != state.holder;
    }));
}

}  // namespace platform::win32
