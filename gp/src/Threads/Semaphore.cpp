#include "QV/GP/Semaphore.h"

namespace QV::GP {

Semaphore::Semaphore(LONG initialCount)
    : handle_(CreateSemaphoreW(nullptr, initialCount, kMaximumCount, nullptr)) {}

Semaphore::~Semaphore() {
    if (handle_) CloseHandle(handle_);
}

BOOL Semaphore::release() { return ReleaseSemaphore(handle_, 1, nullptr); }

DWORD Semaphore::wait() { return WaitForSingleObject(handle_, INFINITE); }

}  // namespace QV::GP
