#pragma once
// The OVERLAPPED records of the threads that send requests on one device: each thread gets its
// own records and events on its first request and keeps them while the map lives, so a request
// allocates nothing after that and finds its record under the shared side of the lock.
#include "QV/GP/ReadWriteLock.h"

#include <windows.h>

#include <map>

namespace QV::Halbus2 {

struct ThreadOverlappedSlots {
    OVERLAPPED first;
    HANDLE firstEvent;
    OVERLAPPED second;
    HANDLE secondEvent;
};

class ThreadOverlappedMap {
public:
    // Creation flags: bit 0 makes the first record of a new entry, bit 1 the second.
    enum : DWORD { eCreateFirst = 1, eCreateSecond = 2 };

    explicit ThreadOverlappedMap(DWORD creationFlags);
    ThreadOverlappedMap(const ThreadOverlappedMap&) = delete;
    ThreadOverlappedMap& operator=(const ThreadOverlappedMap&) = delete;
    // Closes the events of every entry.
    ~ThreadOverlappedMap();

    // The thread's records, made on its first call. Only the thread itself asks for its id.
    ThreadOverlappedSlots& get(DWORD threadId);
    std::size_t size();

private:
    std::map<DWORD, ThreadOverlappedSlots> slots_;
    const DWORD creationFlags_;
    GP::ReadWriteLock lock_;
};

}  // namespace QV::Halbus2
