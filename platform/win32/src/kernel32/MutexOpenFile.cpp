// The guard and the state of one open name: how this process takes the lock of byte 2, reads the
// state and checks it (through MutexFileFormat), changes its own lines in it and writes it back.
//
// The rules kept here:
// - the state is read at each look (begin) and written once, as the guard is let go (store);
// - a damage found at a look starts the state afresh at once, bumps the word of fresh starts and
//   abandons the mutex to its next owner, the owner (whoever holds byte 3) staying the owner;
// - this process's lines that a fresh start lost stand in line again, each under a new byte, the
//   old byte let go so that a process asleep on it wakes;
// - a holder whose process ended (its byte free) hands the mutex on, abandoned if it had taken
//   it; a release hands it to the first living wait in line past the place given;
// - what a call asked while the guard was another's is done, in order, at the next look.
#include "kernel32/MutexOpenFile.h"

#include "kernel32/MutexReports.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::win32 {

using namespace DETAIL;

std::uint64_t DETAIL::randomWord() {
    std::random_device random;
    return std::uint64_t(random()) << 32 | random();
}

MutexFile::tOpenFile::tOpenFile() : openId(randomWord() | 1), nextId(randomWord() | 1) {}

MutexFile::tOpenFile::~tOpenFile() {
    if (mapped) ::munmap(mapped, kLinesAt);
    if (sleepFd >= 0) ::close(sleepFd);
    if (folderFd >= 0) ::close(folderFd);
    if (fd >= 0) ::close(fd);
}

// --- the guard ---------------------------------------------------------------------------

// With the dispatcher lock held: the guard if it can be had now. Else the thread that waits
// for it does what was asked meanwhile and then wakes the waits.
bool MutexFile::tOpenFile::tryGuard() {
    if (!claimed && tryGuardAMoment(fd)) {
        claimed = true;
        begin();
        return true;
    }
    deferred = true;
    wantGuard();
    return false;
}

// Waits for the guard with the dispatcher lock let go meanwhile.
void MutexFile::tOpenFile::waitForGuard(Dispatcher::Lock& lock) {
    guardFree.wait(lock, [this] { return !claimed; });
    claimed = true;
    lock.unlock();
    if (!tryGuardAMoment(fd)) lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLKW);
    lock.lock();
    begin();
}

// Waits for the guard until the deadline, with the dispatcher lock let go meanwhile; false
// when a thread of this process, or another process, held it all that time.
bool MutexFile::tOpenFile::waitForGuardUntil(Dispatcher::Lock& lock, Deadline deadline) {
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

void MutexFile::tOpenFile::releaseGuard() {
    if (std::exchange(closeWithGuard, false)) letEverythingGo();
    store();
    unlockByte(fd, kGuardByte);
    for (off_t byte : std::exchange(bytesToLetGo, {})) unlockByte(fd, byte);
    claimed = false;
    guardFree.notify_all();
    if (!closed) return;
    // A watcher asleep on a byte of a process that does not go on ends with the name.
    ++watcherGeneration;
    endOldWatchers();
    wanted.notify_all();
    guardAsked.notify_all();
    if (sleepingOnFutex) futexWakeAll(futexWord);
    if (watchingResets) futexWakeAll(resetsWord);
    looked.notify_all();
    Dispatcher::notifyAll();
}

// With the guard, as the name's last handle in this process closes: what this process still
// has goes (a mutex it owns is abandoned, as its file going would be), and so does the name.
void MutexFile::tOpenFile::letEverythingGo() {
    std::vector<Ticket> left;
    for (const auto& [ticket, m] : mine) left.push_back(ticket);
    for (Ticket ticket : left) apply({mine[ticket].holding ? tPending::Unlock : tPending::Leave, ticket, true});
    letNameGo();
    closed = true;
}

// A thread of this process that holds the guard wakes the waits when it lets it go; else
// the guard's own thread waits for it.
void MutexFile::tOpenFile::wantGuard() {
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
void MutexFile::tOpenFile::begin() {
    handedOn = false;
    const char* damage = load();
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

// Reads the state; what is wrong with it, or null. The state in one read when its lines fit the
// first room, as they mostly do.
const char* MutexFile::tOpenFile::load() {
    dirty = bumped = false;
    image.resize(kFirstRead);
    const ssize_t read = ::pread(fd, image.data(), kFirstRead, 0);
    std::size_t size = read > 0 ? std::size_t(read) : 0;
    const std::size_t wanted = sizeToRead(image.data(), size);
    if (wanted > size && size == kFirstRead) {
        image.resize(wanted);
        const ssize_t rest = ::pread(fd, image.data() + kFirstRead, wanted - kFirstRead, kFirstRead);
        if (rest > 0) size += std::size_t(rest);
    }
    if (const char* damage = readState(image.data(), size, state)) return damage;
    // What the checks of the file alone cannot see, that this process can.
    return ownLinesDamage(lines, openId, [this](std::uint64_t id, tMineView& view) {
        const auto it = mine.find(id);
        if (it == mine.end()) return false;
        view = {it->second.byte, std::uint32_t(it->second.kind)};
        return true;
    });
}

bool MutexFile::tOpenFile::linesLost() const {
    return std::any_of(mine.begin(), mine.end(), [this](const auto& m) {
        return !m.second.failed && m.second.byte && !std::any_of(lines.begin(), lines.end(), [&m](const tLine& line) {
            return line.id == m.first;
        });
    });
}

// A fresh state in place of a damaged one: the lines of other processes come back as each
// looks again; the owner, whoever it is, still holds the owner's byte, so the mutex stays
// owned by it alone, and is abandoned to the next owner.
void MutexFile::tOpenFile::reset(const char* damage) {
    mutexReports().log.report("named mutex", name + ": its file " + folder->pathOf(fileName) + " was damaged (" + damage +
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

void MutexFile::tOpenFile::fresh() {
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
void MutexFile::tOpenFile::store() {
    if (!dirty) return;
    if (bumped) ++h.changes;
    h.lineCount = std::uint32_t(lines.size());
    imageOf(state, image);
    (void)!::pwrite(fd, image.data(), image.size(), 0);
    if (bumped && futexWord) futexWakeAll(futexWord);
    if (resetsBumped && resetsWord) futexWakeAll(resetsWord);
    dirty = bumped = resetsBumped = false;
}

DETAIL::tLine* MutexFile::tOpenFile::find(Ticket ticket) {
    if (!ticket) return nullptr;
    for (tLine& line : lines)
        if (line.id == ticket) return &line;
    return nullptr;
}
// A line of this process that it still has, or one of another process that still holds its
// byte (a process that ended let its locks go).
bool MutexFile::tOpenFile::alive(const tLine& line) const {
    if (ours(line)) {
        const auto it = mine.find(line.id);
        return it != mine.end() && it->second.byte == line.byte;
    }
    return lockedElsewhere(fd, kLineBytes + off_t(line.byte));
}
bool MutexFile::tOpenFile::holdsOwnerByte() const {
    return std::any_of(mine.begin(), mine.end(), [](const auto& m) { return m.second.holding; });
}

// A byte no line of this process uses and no other process holds, locked exclusively.
std::uint64_t MutexFile::tOpenFile::newByte() {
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
bool MutexFile::tOpenFile::addLine(Ticket ticket, tMine& m) {
    tLine* room = nullptr;
    for (tLine& line : lines)
        if (!line.id) room = &line;
    if (!room) {
        const std::size_t count = std::min<std::size_t>(kMostLines, lines.size() * 2);
        const int err = count == lines.size() ? ENOMEM
                                              : ::posix_fallocate(fd, 0, kLinesAt + off_t(count * sizeof(tLine)));
        if (err != 0) {
            m.failed = true;
            m.error = mutexErrorOf(err);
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

void MutexFile::tOpenFile::removeLine(Ticket ticket) {
    if (tLine* line = find(ticket)) {
        line->id = 0;
        dirty = true;
    }
}

// This process's lines that the state lost (a damage started it afresh) stand in line
// again, and its owner is the holder whatever the state said.
void MutexFile::tOpenFile::reconcile() {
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
void MutexFile::tOpenFile::settle() {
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
void MutexFile::tOpenFile::handOn(std::uint64_t pastPlace) {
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
void MutexFile::tOpenFile::sweep() {
    for (tLine& line : lines)
        if (line.id && line.id != h.holder && !alive(line)) {
            line.id = 0;
            dirty = true;
        }
}

// A line keeps its place under a new byte, and the old one is let go with the guard: the wait
// behind it, asleep on that byte, wakes.
void MutexFile::tOpenFile::newByteFor(Ticket ticket) {
    tLine* line = find(ticket);
    auto it = mine.find(ticket);
    if (!line || it == mine.end()) return;
    const std::uint64_t old = it->second.byte;
    line->byte = it->second.byte = newByte();
    dirty = true;
    bytesToLetGo.push_back(kLineBytes + off_t(old));
}

void MutexFile::tOpenFile::end(Ticket ticket) {
    const auto it = mine.find(ticket);
    if (it == mine.end()) return;
    removeLine(ticket);
    if (it->second.byte) bytesToLetGo.push_back(kLineBytes + off_t(it->second.byte));
    mine.erase(it);
    ++localChanges;
}

// Does what this process asked; a change that its watcher may have to look at again bumps
// localChanges.
void MutexFile::tOpenFile::apply(const tPending& p) {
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
void MutexFile::tOpenFile::request(const tPending& p) {
    pending.push_back(p);
    if (tryGuard()) releaseGuard();
}

// Whether a wait of this process may take the mutex now, or must be told its line failed.
bool MutexFile::tOpenFile::takeableHere() const {
    if (h.holder == 0) return true;
    const auto it = mine.find(h.holder);
    if (it != mine.end() && !h.holderTook) return true;
    return std::any_of(mine.begin(), mine.end(), [](const auto& m) { return m.second.failed; });
}

bool MutexFile::tOpenFile::waitingHere() const {
    return std::any_of(mine.begin(), mine.end(), [](const auto& m) { return !m.second.holding; });
}


}  // namespace platform::win32
