/*
 * Gives each thread its own pair of OVERLAPPED records, keyed by thread id and created on the
 * thread's first request; the creation flags decide which of the two get a manual-reset event.
 * Lookups share a read lock, and only a missing entry takes the write lock.
 */
#include "QV/Halbus2/ThreadOverlappedMap.h"

#include <cstring>

namespace QV::Halbus2 {
namespace {

void createRecord(OVERLAPPED& record, HANDLE& event) {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::memset(&record, 0, sizeof record);
    record.hEvent = event;
}

}  // namespace

ThreadOverlappedMap::ThreadOverlappedMap(DWORD creationFlags) : creationFlags_(creationFlags) {}

ThreadOverlappedMap::~ThreadOverlappedMap() {
    for (auto& [id, slots] : slots_)
        for (HANDLE event : {slots.firstEvent, slots.secondEvent})
            if (event) CloseHandle(event);
    slots_.clear();
}

ThreadOverlappedSlots& ThreadOverlappedMap::get(DWORD threadId) {
    {
        GP::ReadWriteLock::ScopedLock read(lock_, GP::ReadWriteLock::ScopedLock::eRead);
        auto it = slots_.find(threadId);
        if (it != slots_.end()) return it->second;
    }
    // Only the thread with this id inserts its entry, so none can appear between the locks.
    GP::ReadWriteLock::ScopedLock write(lock_, GP::ReadWriteLock::ScopedLock::eWrite);
    ThreadOverlappedSlots& slots = slots_[threadId];
    // A new entry starts zeroed, so a record not named in the flags keeps a null event, which the
    // destructor skips.
    std::memset(&slots, 0, sizeof slots);
    if (creationFlags_ & eCreateFirst) createRecord(slots.first, slots.firstEvent);
    if (creationFlags_ & eCreateSecond) createRecord(slots.second, slots.secondEvent);
    return slots;
}

std::size_t ThreadOverlappedMap::size() {
    GP::ReadWriteLock::ScopedLock read(lock_, GP::ReadWriteLock::ScopedLock::eRead);
    return slots_.size();
}

}  // namespace QV::Halbus2
