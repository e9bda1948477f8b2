#pragma once
// A mutex: owned by one thread at a time, re-entrant for its owner, abandoned when its owner
// ends while it holds it (the next wait that takes it answers WAIT_ABANDONED, once). A named
// mutex is one object for the processes of the platform root: its file says which process holds
// it and keeps the waits of every process in one line, so a release hands it to the wait that
// began first, in this process or another.
#include <windef.h>

#include "kernel32/MutexFile.h"
#include "platform/Waitable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <thread>

namespace platform::win32 {

class Mutex : public Waitable, public std::enable_shared_from_this<Mutex> {
public:
    // A named mutex comes with its file (already locked when the creator owns it from the start).
    explicit Mutex(std::unique_ptr<MutexFile> file = nullptr);
    const char* typeName() const override { return "Mutex"; }
    bool isSignaled() const override { return recursion_ == 0; }
    // A named mutex free in this process may still be held by another process, or handed to
    // another wait.
    bool isSignaledTo(std::thread::id waiter) const override;
    void acquire() override;
    // Either on the waiting thread or on the one whose release hands the mutex over.
    void acquireBy(std::thread::id waiter) override;
    // The owner's thread keeps it, to abandon it if it ends holding it.
    void takenOnWaitingThread() override;
    bool sharedWithOtherProcesses() const override { return file_ != nullptr; }
    bool beginWait(std::thread::id waiter, bool waitAll) override;
    void endWait(std::thread::id waiter) override;
    OutsideShare takeOutsideShare(std::thread::id waiter) override;
    void dropOutsideShare(std::thread::id waiter) override;
    void declineShare(std::thread::id waiter) override;

    // For the thread that has just taken it: whether its last owner abandoned it. True once for
    // each abandonment, so a re-entrant taking answers false.
    bool tellAbandoned();
    // False when the calling thread does not own it.
    bool release();
    // The calling thread ends while it owns the mutex.
    void abandon();
    // A named mutex: the waits of every process in line; -1 for a mutex without a name.
    int waitsInLine() const;

private:
    std::thread::id owner_;
    std::uint32_t recursion_ = 0;
    // Its last owner ended holding it. A named mutex's file keeps that; here it is only carried
    // from the file's lock taken to the acquisition.
    bool abandoned_ = false;
    bool tookAbandoned_ = false;  // the present owner took it so and has not been told
    const std::unique_ptr<MutexFile> file_;
    // A named mutex: the place in line of each thread waiting here, and the owner's hold.
    struct tWaitPlace {
        MutexFile::Ticket ticket = 0;
        int depth = 0;  // a wait nested in another of the same thread shares its place
    };
    std::map<std::thread::id, tWaitPlace> waits_;
    MutexFile::Ticket ownerTicket_ = 0;
    MutexFile::Ticket ticketOf(std::thread::id waiter) const;
};

// The calling thread ends: the mutexes it owns are abandoned, before anyone waiting for the
// thread sees it finished. A thread not started by CreateThread abandons them at its exit.
void abandonMutexesOfThisThread();

}  // namespace platform::win32
