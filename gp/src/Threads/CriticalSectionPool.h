#pragma once
// The pool of the records behind every QV::GP::Mutex, with its lock. The lock lives for the whole
// process, so a Mutex made or dropped after Deinit_GP (or after a failed Init_GP) never meets a
// deleted lock; Init_GP starts the pool and Deinit_GP gives its blocks back.
#include "QV/GP/Mutex.h"
#include "QV/GP/RegularAllocator.h"

namespace QV::GP::DETAIL {

class CriticalSectionPool {
public:
    static constexpr std::size_t kFirstBlockItems = 40;
    static constexpr std::size_t kMaxBlockItems = 365;

    static CriticalSectionPool& instance();

    // False when the first block cannot be added.
    bool start();
    void release();

    Mutex::tRecord* allocate();
    void free(Mutex::tRecord* record);

    // For tests: the allocator's numbers, read under the pool lock.
    std::size_t blockCount();
    std::size_t nextBlockItems();

private:
    CriticalSectionPool();

    class Guard;
    CRITICAL_SECTION lock_;
    DA::RegularAllocator allocator_;
};

}  // namespace QV::GP::DETAIL
