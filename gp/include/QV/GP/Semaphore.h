#pragma once
// An unnamed semaphore with a maximum count of 1,000,000.
#include <windows.h>

namespace QV::GP {

class Semaphore {
public:
    static constexpr LONG kMaximumCount = 1000000;

    explicit Semaphore(LONG initialCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore();

    // By one.
    BOOL release();
    // Without time-out.
    DWORD wait();
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace QV::GP
