#include "kernel32/Mutex.h"

#include <winbase.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace platform::win32 {
namespace {

// The mutexes the thread owns; those still owned when it ends are abandoned.
struct tOwnedMutexes {
    std::vector<std::weak_ptr<Mutex>> held;
    ~tOwnedMutexes() { abandonAll(); }
    void abandonAll() {
        const auto ending = std::move(held);
        held.clear();
        for (const auto& m : ending)
            if (auto mutex = m.lock()) mutex->abandon();
    }
};

thread_local tOwnedMutexes owned;

// Whether m is the mutex of self, told without taking a reference: one taken under the dispatcher
// lock could be the last, if another thread closed the mutex's last handle meanwhile, and its
// release would end the mutex here, whose end takes that lock again.
bool isSame(const std::weak_ptr<Mutex>& m, const std::weak_ptr<Mutex>& self) {
    return !m.owner_before(self) && !self.owner_before(m);
}

void forget(const std::weak_ptr<Mutex>& mutex) {
    auto& held = owned.held;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&mutex](const std::weak_ptr<Mutex>& m) { return m.expired() || isSame(m, mutex); }),
               held.end());
}

}  // namespace

void abandonMutexesOfThisThread() { owned.abandonAll(); }

Mutex::Mutex(std::unique_ptr<MutexFile> file) : file_(std::move(file)) {
    if (file_) ownerTicket_ = file_->createdOwned();
}

MutexFile::Ticket Mutex::ticketOf(std::thread::id waiter) const {
    const auto place = waits_.find(waiter);
    return place == waits_.end() ? 0 : place->second.ticket;
}

bool Mutex::isSignaledTo(std::thread::id waiter) const {
    if (recursion_ > 0) return owner_ == waiter;
    return !file_ || file_->availableTo(ticketOf(waiter));
}

// Called with the dispatcher lock held.
void Mutex::acquire() {
    acquireBy(std::this_thread::get_id());
    takenOnWaitingThread();
}

void Mutex::acquireBy(std::thread::id waiter) {
    if (recursion_ > 0 && owner_ == waiter) {
        ++recursion_;
        return;
    }
    owner_ = waiter;
    recursion_ = 1;
    tookAbandoned_ = abandoned_;
    abandoned_ = false;
}

void Mutex::takenOnWaitingThread() {
    auto& held = owned.held;
    const std::weak_ptr<Mutex> self = weak_from_this();
    const bool kept =
        std::any_of(held.begin(), held.end(), [&self](const std::weak_ptr<Mutex>& m) { return isSame(m, self); });
    if (!kept) held.push_back(self);
}

bool Mutex::beginWait(std::thread::id waiter, bool waitAll) {
    if (!file_ || (recursion_ > 0 && owner_ == waiter)) return true;
    tWaitPlace& place = waits_[waiter];
    if (place.depth++ > 0) return true;
    place.ticket = file_->enter(waitAll ? MutexFile::eWait::All : MutexFile::eWait::Alone);
    return true;
}

void Mutex::endWait(std::thread::id waiter) {
    const auto place = waits_.find(waiter);
    if (place == waits_.end() || --place->second.depth > 0) return;
    const MutexFile::Ticket ticket = place->second.ticket;
    waits_.erase(place);
    // A mutex handed to this wait as it ended without it goes on to the next.
    if (ticket != ownerTicket_ && file_->leave(ticket)) Dispatcher::notifyAll();
}

OutsideShare Mutex::takeOutsideShare(std::thread::id waiter) {
    // Its owner takes it again here; a mutex of this process alone has no other share.
    if (!file_ || recursion_ > 0) return OutsideShare::Taken;
    MutexFile::Ticket ticket = ticketOf(waiter);
    switch (file_->take(ticket)) {
    case MutexFile::eLocked::Locked: abandoned_ = false; break;
    case MutexFile::eLocked::Abandoned: abandoned_ = true; break;
    case MutexFile::eLocked::Busy: return OutsideShare::Busy;
    case MutexFile::eLocked::Later: return OutsideShare::Later;
    case MutexFile::eLocked::Failed: return OutsideShare::Failed;
    }
    ownerTicket_ = ticket;
    return OutsideShare::Taken;
}

// The file is left as it was found: an abandoned mutex stays so for its next owner.
void Mutex::dropOutsideShare(std::thread::id waiter) {
    if (!file_ || recursion_ > 0) return;
    // A wait that took no place in line took one only to hold the mutex.
    if (ticketOf(waiter) == 0)
        file_->unlock(ownerTicket_, abandoned_ ? MutexFile::eUnlock::Abandoned : MutexFile::eUnlock::Released);
    else
        file_->giveBack(ownerTicket_, abandoned_);
    ownerTicket_ = 0;
    abandoned_ = false;
}

void Mutex::declineShare(std::thread::id waiter) {
    if (file_ && recursion_ == 0) file_->decline(ticketOf(waiter));
}

bool Mutex::tellAbandoned() {
    auto lock = Dispatcher::lock();
    return std::exchange(tookAbandoned_, false);
}

bool Mutex::release() {
    auto lock = Dispatcher::lock();
    if (recursion_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--recursion_ > 0) return true;
    // The first wait in line, in whichever process, is handed it.
    if (file_) file_->unlock(std::exchange(ownerTicket_, 0), MutexFile::eUnlock::Released);
    owner_ = {};
    forget(weak_from_this());
    Dispatcher::notifyAll();
    return true;
}

void Mutex::abandon() {
    auto lock = Dispatcher::lock();
    if (recursion_ == 0 || owner_ != std::this_thread::get_id()) return;
    recursion_ = 0;
    owner_ = {};
    // The next owner in whichever process reads it from the file.
    if (file_)
        file_->unlock(std::exchange(ownerTicket_, 0), MutexFile::eUnlock::Abandoned);
    else
        abandoned_ = true;
    Dispatcher::notifyAll();
}

// The file looks at every process's waits with the dispatcher lock let go while it waits for
// the state.
int Mutex::waitsInLine() const { return file_ ? file_->waitsInLine() : -1; }

}  // namespace platform::win32
