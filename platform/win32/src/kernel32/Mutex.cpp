#include "kernel32/Mutex.h"

#include <winbase.h>

#include <algorithm>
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

// Called with the dispatcher lock held, on the waiting thread.
void Mutex::acquireBy(std::thread::id waiter) {
    if (recursion_ > 0 && owner_ == waiter) {
        ++recursion_;
        return;
    }
    owner_ = waiter;
    recursion_ = 1;
    tookAbandoned_ = abandoned_;
    abandoned_ = false;
    if (waiter == std::this_thread::get_id()) owned.held.push_back(weak_from_this());
}

DWORD Mutex::completeWait(Ticks timeout) {
    bool first;
    bool abandoned;
    {
        auto lock = Dispatcher::lock();
        first = recursion_ == 1;
        abandoned = tookAbandoned_;
    }
    if (first && file_) {
        switch (file_->lock(timeout)) {
        case MutexFile::eLocked::Locked: break;
        case MutexFile::eLocked::Abandoned: abandoned = true; break;
        case MutexFile::eLocked::TimedOut: giveUp(tookAbandoned_); return WAIT_TIMEOUT;
        case MutexFile::eLocked::Failed: giveUp(tookAbandoned_); return WAIT_FAILED;
        }
    }
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// Undoes an acquisition whose file lock was not had; the in-process state is as it was.
void Mutex::giveUp(bool abandoned) {
    auto lock = Dispatcher::lock();
    recursion_ = 0;
    owner_ = {};
    abandoned_ = abandoned;
    forget(this);
    Dispatcher::notifyAll();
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
    if (file_) file_->unlock(MutexFile::eUnlock::Abandoned);
    recursion_ = 0;
    owner_ = {};
    abandoned_ = true;
    Dispatcher::notifyAll();
}

}  // namespace platform::win32
