#pragma once
// The lock of the libraries: a re-entrant critical section whose record comes from the
// process-wide critical-section pool. Every Mutex must be gone before Deinit_GP releases the
// pool.
#include <windows.h>

namespace QV::GP {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex();

    // Takes a record from the pool and initialises it, once; true when the mutex is usable.
    // std::bad_alloc passes to the caller when the pool cannot grow.
    bool init();
    // The mutex must have been initialised.
    void lock();
    void unlock();

    class ScopedLock {
    public:
        explicit ScopedLock(Mutex& mutex) : mutex_(&mutex) { mutex_->lock(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;
        ~ScopedLock() { mutex_->unlock(); }

    private:
        Mutex* mutex_;
    };

    struct tRecord {
        CRITICAL_SECTION section;
        bool initialised;
    };

private:
    tRecord* record_ = nullptr;
};

}  // namespace QV::GP
