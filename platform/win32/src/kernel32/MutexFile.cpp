// The calls of a named mutex on its file (see MutexFile.h), each made with the dispatcher lock held:
// what can be done at once is done under the guard; what cannot is left to the guard's thread.
#include "kernel32/MutexFile.h"

#include "kernel32/MutexOpenFile.h"

#include <winbase.h>

#include <algorithm>
#include <fcntl.h>
#include <utility>

namespace platform::win32 {

using namespace DETAIL;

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
    const tOpenFile::tSleep target = available ? tOpenFile::tSleep{} : file_->sleepFor();
    file_->releaseGuard();
    if (!available && file_->waitingHere()) file_->watchFor(target);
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

void platform::testing::stopInTheNextMutexCall(eMutexStop where) { platform::win32::DETAIL::askToStopAt(where); }
