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

void forget(const Mutex* mutex) {
    auto& held = owned.held;
    held.erase(std::remove_if(held.begin(), held.end(),
                              [mutex](const std::weak_ptr<Mutex>& m) {
                                  auto locked = m.lock();
                                  return !locked || locked.get() == mutex;
                              }),
               held.end());
}

}  // namespace

void abandonMutexesOfThisThread() { owned.abandonAll(); }

Mutex::Mutex(std::unique_ptr<MutexFile> file) : file_(std::move(file)) {}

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
    const bool kept = std::any_of(held.begin(), held.end(),
                                  [this](const std::weak_ptr<Mutex>& m) { return m.lock().get() == this; });
    if (!kept) held.push_back(weak_from_this());
}

OutsideShare Mutex::takeOutsideShare(std::thread::id) {
    // Its owner takes it again here; a mutex of this process alone has no other share.
    if (!file_ || recursion_ > 0) return OutsideShare::Taken;
    switch (file_->tryLock()) {
    case MutexFile::eLocked::Locked: abandoned_ = false; return OutsideShare::Taken;
    case MutexFile::eLocked::Abandoned: abandoned_ = true; return OutsideShare::Taken;
    case MutexFile::eLocked::Busy: return OutsideShare::Busy;
    case MutexFile::eLocked::Failed: break;
    }
    return OutsideShare::Failed;
}

// The file is left as it was found: an abandoned mutex stays so for its next owner.
void Mutex::dropOutsideShare(std::thread::id) {
    if (!file_ || recursion_ > 0) return;
    file_->unlock(abandoned_ ? MutexFile::eUnlock::Abandoned : MutexFile::eUnlock::Released);
    abandoned_ = false;
}

bool Mutex::tellAbandoned() {
    auto lock = Dispatcher::lock();
    return std::exchange(tookAbandoned_, false);
}

bool Mutex::release() {
    auto lock = Dispatcher::lock();
    if (recursion_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--recursion_ > 0) return true;
    // Other processes may take it once the file lock goes, so it goes before this process's
    // waiters run; they take the file lock after it.
    if (file_) file_->unlock(MutexFile::eUnlock::Released);
    owner_ = {};
    forget(this);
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
        file_->unlock(MutexFile::eUnlock::Abandoned);
    else
        abandoned_ = true;
    Dispatcher::notifyAll();
}

}  // namespace platform::win32
