#pragma once
// A reader/writer lock: any number of readers or one writer. Readers arriving while a writer
// holds the lock wait on the semaphore and are all released when it unlocks; the writer waits
// on the event for the active readers to leave; writers queue on the mutex.
#include "QV/GP/Event.h"
#include "QV/GP/Mutex.h"
#include "QV/GP/Semaphore.h"

namespace QV::GP {

class ReadWriteLock {
public:
    // State word: bits 0-15 active readers, bits 16-29 waiting readers, bit 30 writer present.
    static constexpr LONG kActiveReader = 0x1;
    static constexpr LONG kActiveMask = 0xFFFF;
    static constexpr LONG kWaitingReader = 0x10000;
    static constexpr LONG kWaitingMask = 0x3FFF0000;
    static constexpr LONG kWriter = 0x40000000;

    ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();
    LONG state() const { return ReadAcquire(&state_); }

    class ScopedLock {
    public:
        enum eKind { eNone = -1, eRead = 0, eReadShared = 1, eWrite = 2 };

        ScopedLock(ReadWriteLock& lock, eKind kind);
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        ~ScopedLock() { release(); }
        // Nothing when already released or of no kind.
        void release();

    private:
        ReadWriteLock* lock_;
        eKind kind_;
        bool active_;
    };

private:
    volatile LONG state_ = 0;
    Event leftEvent_;
    Semaphore waitingReaders_{0};
    Mutex writers_;
};

}  // namespace QV::GP
