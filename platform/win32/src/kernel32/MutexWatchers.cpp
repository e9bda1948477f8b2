// The threads that watch a named mutex's file for this process while a wait of it is blocked: what
// each sleeps on, and when it wakes the waits.
//
// The rules kept here:
// - one watcher sleeps on the lock of the wait just ahead of this process's first wait (the
//   holder's, for the first in line; with no holder, on the futex word), through a descriptor of
//   its own, so that its sleep never changes a lock the process holds;
// - while a wait of this process holds the mutex and none of its waits stands in line, the
//   watcher sleeps on the last wait in line, right behind which the process's next wait mostly
//   stands: it need not wake to watch for that wait; a wait that stands elsewhere has it move;
// - it wakes the waits only when one of them may now take the mutex, or could not look;
// - one more thread sleeps on the word of fresh starts, and on nothing else, so that a damage
//   found by any process has this one look again whatever its watcher sleeps on;
// - a watcher whose waits stood in line again after a damage, or whose name closed, is of an old
//   generation: another watches from the new place, and the old one is woken from its sleep on a
//   byte (by a signal of the stand-in's own, which cuts the lock wait short) and ends, so that a
//   process keeps no more threads for a name however often its waits stand in line again behind
//   a process that does not go on.
#include "kernel32/MutexOpenFile.h"

#include <csignal>
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::win32 {

using namespace DETAIL;

namespace {

// The signal that cuts short a watcher's lock wait, which ends only when the lock is had or a
// signal interrupts it: taken only when the program left it as it was (else a watcher of an old
// generation ends once its byte is let go, as it does without one).
int wakeSignal() {
    static const int number = [] {
        const int candidate = SIGRTMAX - 2;
        struct sigaction was{};
        if (::sigaction(candidate, nullptr, &was) != 0 || (was.sa_flags & SA_SIGINFO) || was.sa_handler != SIG_DFL)
            return 0;
        struct sigaction wake{};
        wake.sa_handler = [](int) {};
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = 0;  // not restarted: the lock wait returns EINTR
        return ::sigaction(candidate, &wake, nullptr) == 0 ? candidate : 0;
    }();
    return number;
}

// A watcher takes the signal whatever the thread that made it blocks.
void takeWakeSignal() {
    if (const int number = wakeSignal()) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, number);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

struct tSleeperOf {
    const MutexFile::tOpenFile* file;
    std::uint64_t generation;
    std::uint64_t moves;
};

// Whether the watcher is still to sleep where it sleeps: of the generation that watches, and not
// asked to move since it lay down.
bool stillToSleep(const void* sleeper) {
    const auto* of = static_cast<const tSleeperOf*>(sleeper);
    return of->file->watcherGeneration.load() == of->generation && of->file->watcherMoves.load() == of->moves;
}

}  // namespace

// What may change the state for this process's first wait, that only another process does:
// the wait just ahead of it (the holder, for the first in line), which wakes it by letting its
// byte go; with no holder, whoever takes the mutex, which bumps the futex word.
MutexFile::tOpenFile::tSleep MutexFile::tOpenFile::sleepFor() {
    const tLine* first = nullptr;
    for (const tLine& line : lines)
        if (line.id && ours(line) && line.id != h.holder && mine.count(line.id) &&
            (!first || line.place < first->place))
            first = &line;
    if (!first) return sleepWhileHeld();
    if (h.holder == first->id) return {};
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

// While a wait of this process holds the mutex (or was handed it) and none of its waits stands in
// line, the watcher sleeps on the last wait in line, of another process: the wait this process
// makes next, once it lets the mutex go, mostly stands right behind that one, and the watcher then
// sleeps already where that wait has to. Where it stands elsewhere, the watcher is woken
// (watchFor). A watcher that cannot be woken so rests instead.
MutexFile::tOpenFile::tSleep MutexFile::tOpenFile::sleepWhileHeld() {
    if (!wakeSignal() || !h.holder || !mine.count(h.holder)) return {};
    const tLine* last = nullptr;
    for (const tLine& line : lines)
        if (line.id && line.id != h.holder && (!last || line.place > last->place)) last = &line;
    if (!last || ours(*last) || !alive(*last)) return {};
    return {tSleep::Byte, kLineBytes + off_t(last->byte), 0};
}

// Wakes the waits of this process at each look at the state, then sleeps until it may change.
void MutexFile::tOpenFile::watch(std::shared_ptr<tOpenFile> file, std::uint64_t generation) {
    ::pthread_setname_np(::pthread_self(), "zt-mutex-watch");
    takeWakeSignal();
    auto lock = Dispatcher::lock();
    file->awaitOldWatchers(lock);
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
        // A wait woken here took the mutex on this thread, as the wake-up found it handed to it:
        // with no other wait here, the watcher sleeps while it is held where the look said, at
        // once, so that the wait that took it finds the dispatcher lock free.
        if (file->localChanges != seen && (file->waitingHere() || sleep.on != tSleep::Byte)) continue;
        if (sleep.on == tSleep::Park) {
            file->wanted.wait(lock, [&] {
                return file->closed || file->localChanges != seen || (takeable && file->lookAsked);
            });
            continue;
        }
        file->sleepingOnFutex = sleep.on == tSleep::Futex;
        file->watcherOnByte = sleep.on == tSleep::Byte;
        if (file->watcherOnByte) {
            file->byteSleepers.push_back({::pthread_self(), generation});
            file->sleepingOnByte = sleep.byte;
        }
        const tSleeperOf self{file.get(), generation, file->watcherMoves.load()};
        lock.unlock();
        if (sleep.on == tSleep::Byte) {
            if (stillToSleep(&self)) lockByte(file->sleepFd, sleep.byte, F_RDLCK, F_OFD_SETLKW, stillToSleep, &self);
            unlockByte(file->sleepFd, sleep.byte);
        } else {
            futexWait(file->futexWord, sleep.seen);
        }
        lock.lock();
        if (sleep.on == tSleep::Byte) {
            auto& sleepers = file->byteSleepers;
            sleepers.erase(std::find_if(sleepers.begin(), sleepers.end(),
                                        [](const tByteSleeper& s) { return ::pthread_equal(s.thread, ::pthread_self()); }));
            file->sleeperWoke.notify_all();
        }
        if (file->watcherGeneration != generation) return;  // another took over meanwhile
        file->sleepingOnFutex = false;
        file->watcherOnByte = false;
    }
    file->watching = false;
}

// This process's lines stand in line again after a damage: what the watcher sleeps on was
// ahead of them before, and may now be behind them, waiting for them.
void MutexFile::tOpenFile::watchAgain() {
    if (!watcherOnByte) return;
    watcherOnByte = false;
    nextWatcherGeneration();
    if (waitingHere()) watchFromNowOn();
}

// The watcher asleep on a byte is of an old generation from now on: it is woken, and ends.
void MutexFile::tOpenFile::nextWatcherGeneration() {
    watching = false;
    ++watcherGeneration;
    endOldWatchers();
}

// The watchers asleep on a byte for an old generation are woken (and, with current, the one of
// this generation too).
void MutexFile::tOpenFile::endOldWatchers(bool current) {
    const int number = wakeSignal();
    if (!number) return;
    for (const tByteSleeper& sleeper : byteSleepers)
        if (current || sleeper.generation != watcherGeneration) ::pthread_kill(sleeper.thread, number);
}

// A signal sent as an old watcher was about to ask for its lock, before it asked, left it asleep:
// the watcher that takes over sends it again until the old one has woken (at once, mostly).
void MutexFile::tOpenFile::awaitOldWatchers(Dispatcher::Lock& lock) {
    auto old = [this] {
        return std::any_of(byteSleepers.begin(), byteSleepers.end(),
                           [this](const tByteSleeper& s) { return s.generation != watcherGeneration; });
    };
    for (int i = 0; i < 100 && wakeSignal() && old(); ++i) {
        endOldWatchers();
        sleeperWoke.wait_for(lock, std::chrono::milliseconds(1), [&] { return !old(); });
    }
}

// Sleeps until a process starts the state afresh, then has this process look again: its
// watcher may sleep on a process that stood ahead of its waits before, which may be stopped,
// while its waits stand in line no more. The word is read through the descriptor: a file cut
// short faults the sleep, and the thread then rests until this process looks at the file again
// (which makes it whole).
void MutexFile::tOpenFile::watchResets(std::shared_ptr<tOpenFile> file) {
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
            if (std::exchange(file->watcherOnByte, false)) file->nextWatcherGeneration();
            file->watchFromNowOn();
        }
        if (!slept || !read) {
            const std::uint64_t looks = file->looks;
            file->looked.wait(lock, [&] { return file->closed || file->looks != looks; });
        }
    }
}

// A wait of this process found the mutex not free for it, with the state as it looked then: the
// watcher asleep on a byte other than the one its first wait now waits for (it slept on the last
// wait in line while this process held the mutex, and another wait stood in line since) is woken,
// and another watches from there. One asleep where it should be is left asleep.
void MutexFile::tOpenFile::watchFor(const tSleep& target) {
    if (watcherOnByte && !(target.on == tSleep::Byte && target.byte == sleepingOnByte)) {
        if (sleepsAheadOfFirstWait()) {
            // It would wake in time, though at the end of a wait that is not the one just ahead:
            // it is told to move, and looks again. Should the signal come just before it lay
            // down, it sleeps on where it was, and wakes early once.
            ++watcherMoves;
            endOldWatchers(true);
        } else {
            watcherOnByte = false;
            nextWatcherGeneration();
        }
    }
    watchFromNowOn();
}

// Whether the watcher asleep on a byte sleeps on a wait in line ahead of this process's first wait.
bool MutexFile::tOpenFile::sleepsAheadOfFirstWait() const {
    std::uint64_t firstPlace = 0, sleptOnPlace = 0;
    for (const tLine& line : lines) {
        if (!line.id) continue;
        if (ours(line) && line.id != h.holder && mine.count(line.id) && (!firstPlace || line.place < firstPlace))
            firstPlace = line.place;
        if (!ours(line) && line.id != h.holder && kLineBytes + off_t(line.byte) == sleepingOnByte)
            sleptOnPlace = line.place;
    }
    return firstPlace && sleptOnPlace && sleptOnPlace < firstPlace;
}

void MutexFile::tOpenFile::watchFromNowOn() {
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
    std::thread(watch, shared_from_this(), watcherGeneration.load()).detach();
}


}  // namespace platform::win32
