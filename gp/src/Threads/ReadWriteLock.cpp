#include "QV/GP/ReadWriteLock.h"

namespace QV::GP {

ReadWriteLock::ReadWriteLock() {
    leftEvent_.create();
    try {
        writers_.init();
    } catch (...) {
        leftEvent_.close();
        throw;
    }
}

void ReadWriteLock::readLock() {
    for (;;) {
        const LONG state = ReadAcquire(&state_);
        if (state & kWriter) {
            if (InterlockedCompareExchange(&state_, state + kWaitingReader, state) == state) waitingReaders_.wait();
        } else if (InterlockedCompareExchange(&state_, state + kActiveReader, state) == state) {
            return;
        }
    }
}

void ReadWriteLock::readUnlock() {
    const LONG before = InterlockedDecrement(&state_) + kActiveReader;
    if ((before & kActiveMask) == 1 && (before & kWriter)) leftEvent_.set();
}

void ReadWriteLock::writeLock() {
    writers_.lock();
    for (LONG state = ReadAcquire(&state_); InterlockedCompareExchange(&state_, state | kWriter, state) != state;
         state = ReadAcquire(&state_)) {
    }
    while (ReadAcquire(&state_) & kActiveMask) leftEvent_.wait();
}

void ReadWriteLock::writeUnlock() {
    LONG before = ReadAcquire(&state_);
    while (InterlockedCompareExchange(&state_, before & ~kWriter, before) != before) before = ReadAcquire(&state_);
    const LONG waiting = (before & kWaitingMask) / kWaitingReader;
    InterlockedExchangeAdd(&state_, -(waiting * kWaitingReader));
    for (LONG i = 0; i < waiting; ++i) waitingReaders_.release();
    writers_.unlock();
}

ReadWriteLock::ScopedLock::ScopedLock(ReadWriteLock& lock, eKind kind) : lock_(&lock), kind_(kind), active_(false) {
    if (kind_ == eRead || kind_ == eReadShared)
        lock_->readLock();
    else if (kind_ == eWrite)
        lock_->writeLock();
    active_ = kind_ >= eRead;
}

void ReadWriteLock::ScopedLock::release() {
    if (!active_ || kind_ < eRead) return;
    if (kind_ == eWrite)
        lock_->writeUnlock();
    else
        lock_->readUnlock();
    active_ = false;
}

}  // namespace QV::GP
