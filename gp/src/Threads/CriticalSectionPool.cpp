#include "Threads/CriticalSectionPool.h"

#include "Threads/CriticalSectionGuard.h"

#include <new>

namespace QV::GP::DETAIL {

class CriticalSectionPool::Guard : public CriticalSectionGuard {
    using CriticalSectionGuard::CriticalSectionGuard;
};

CriticalSectionPool::CriticalSectionPool() { InitializeCriticalSection(&lock_); }

CriticalSectionPool& CriticalSectionPool::instance() {
    static CriticalSectionPool* pool = new CriticalSectionPool;  // outlives every static Mutex
    return *pool;
}

bool CriticalSectionPool::start() {
    Guard guard(lock_);
    return allocator_.start(sizeof(Mutex::tRecord), kFirstBlockItems, kMaxBlockItems, 0);
}

void CriticalSectionPool::release() {
    Guard guard(lock_);
    allocator_.releaseAll();
}

Mutex::tRecord* CriticalSectionPool::allocate() {
    Guard guard(lock_);
    // A pool not started (before Init_GP, or after Deinit_GP) starts here, so a Mutex works then.
    if (!allocator_.start(sizeof(Mutex::tRecord), kFirstBlockItems, kMaxBlockItems, 0)) throw std::bad_alloc();
    return static_cast<Mutex::tRecord*>(allocator_.allocate());
}

void CriticalSectionPool::free(Mutex::tRecord* record) {
    Guard guard(lock_);
    allocator_.free(record);
}

std::size_t CriticalSectionPool::blockCount() {
    Guard guard(lock_);
    return allocator_.blockCount();
}

std::size_t CriticalSectionPool::nextBlockItems() {
    Guard guard(lock_);
    return allocator_.nextBlockItems();
}

}  // namespace QV::GP::DETAIL
