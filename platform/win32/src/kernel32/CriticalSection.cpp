// Re-entrant critical sections. The uncontended path is one compare-and-swap on the owner field;
// a contended enter waits through the dispatcher, so that a stepped clock knows the thread is
// blocked and lets the owner run.
//
// Fields: OwningThread holds the owner's thread id (0: free), RecursionCount the owner's depth
// and LockCount the number of threads waiting. DebugInfo marks a deleted section.
#include <winbase.h>

#include "platform/Dispatcher.h"
#include "platform/ThreadObject.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace {

PVOID const kDeleted = reinterpret_cast<PVOID>(static_cast<LONG_PTR>(-1));

std::uintptr_t* ownerField(LPCRITICAL_SECTION cs) { return reinterpret_cast<std::uintptr_t*>(&cs->OwningThread); }

std::uintptr_t owner(LPCRITICAL_SECTION cs) { return __atomic_load_n(ownerField(cs), __ATOMIC_SEQ_CST); }

bool tryTake(LPCRITICAL_SECTION cs, std::uintptr_t self) {
    std::uintptr_t expected = 0;
    return __atomic_compare_exchange_n(ownerField(cs), &expected, self, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

std::uintptr_t currentThread() { return platform::ThreadObject::currentId(); }

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    std::memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    assert(cs->DebugInfo != kDeleted && "critical section used after DeleteCriticalSection");
    const std::uintptr_t self = currentThread();
    if (owner(cs) == self || tryTake(cs, self)) {
        ++cs->RecursionCount;
        return TRUE;
    }
    return FALSE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
    if (TryEnterCriticalSection(cs)) return;
    const std::uintptr_t self = currentThread();
    auto lock = platform::Dispatcher::lock();
    __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_SEQ_CST);
    // The condition only looks: another thread may take the section between the wake-up and
    // the compare-and-swap, and then this one waits again.
    while (!tryTake(cs, self))
        platform::Dispatcher::waitUntil(lock, [cs] { return owner(cs) == 0; }, platform::kForever);
    __atomic_sub_fetch(&cs->LockCount, 1, __ATOMIC_SEQ_CST);
    cs->RecursionCount = 1;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    assert(owner(cs) == currentThread() && "critical section left by a thread that does not own it");
    if (--cs->RecursionCount > 0) return;
    __atomic_store_n(ownerField(cs), 0, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&cs->LockCount, __ATOMIC_SEQ_CST) > 0) {
        auto lock = platform::Dispatcher::lock();
        platform::Dispatcher::notifyAll();
    }
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    std::memset(lpCriticalSection, 0, sizeof(*lpCriticalSection));
    lpCriticalSection->DebugInfo = kDeleted;
}
