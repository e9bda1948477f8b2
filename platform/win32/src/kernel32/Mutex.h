#pragma once
// A mutex: owned by one thread at a time, re-entrant for its owner, abandoned when its owner
// ends while it holds it (the next wait that takes it answers WAIT_ABANDONED). A named mutex is
// one object for the processes of the platform root: its owner also holds its file's lock.
#include <windef.h>

#include "kernel32/MutexFile.h"
#include "platform/Waitable.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace platform::win32 {

class Mutex : public Waitable, public std::enable_shared_from_this<Mutex> {
public:
    explicit Mutex(std::unique_ptr<MutexFile> file = nullptr);
    const char* typeName() const override { return "Mutex"; }
    bool isSignaled() const override { return recursion_ == 0; }
    bool isSignaledTo(std::thread::id waiter) const override { return recursion_ == 0 || owner_ == waiter; }
    void acquire() override { acquireBy(std::this_thread::get_id()); }
    void acquireBy(std::thread::id waiter) override;

    bool isNamed() const { return file_ != nullptr; }
    // Completes a wait of the calling thread that has just taken the mutex: takes the file's lock
    // on the first acquisition of a named one, within timeout. WAIT_OBJECT_0, WAIT_ABANDONED,
    // or WAIT_TIMEOUT / WAIT_FAILED with the acquisition undone.
    DWORD completeWait(Ticks timeout);
    // False when the calling thread does not own it.
    bool release();
    // The calling thread ends while it owns the mutex.
    void abandon();

private:
    void giveUp(bool abandoned);

    std::thread::id owner_;
    std::uint32_t recursion_ = 0;
    bool abandoned_ = false;       // its last owner ended holding it
    bool tookAbandoned_ = false;   // the present owner took it so
    const std::unique_ptr<MutexFile> file_;
};

// The calling thread ends: the mutexes it owns are abandoned, before anyone waiting for the
// thread sees it finished. A thread not started by CreateThread abandons them at its exit.
void abandonMutexesOfThisThread();

}  // namespace platform::win32
