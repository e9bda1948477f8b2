#include "Registry/RegistryLock.h"

#include <windows.h>

namespace QV::GP::DETAIL {

namespace {
CRITICAL_SECTION lock;
bool lockExists = false;
}  // namespace

bool createRegistryLock() {
    if (!lockExists) {
        InitializeCriticalSection(&lock);
        lockExists = true;
    }
    return true;
}

void deleteRegistryLock() {
    if (!lockExists) return;
    DeleteCriticalSection(&lock);
    lockExists = false;
}

RegistryLockGuard::RegistryLockGuard() : locked_(lockExists) {
    if (locked_) EnterCriticalSection(&lock);
}

RegistryLockGuard::~RegistryLockGuard() {
    if (locked_) LeaveCriticalSection(&lock);
}

}  // namespace QV::GP::DETAIL
