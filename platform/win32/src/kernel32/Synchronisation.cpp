// Events, semaphores, waits and sleeps over the shared waitable objects and the one clock.
#include "kernel32/Handles.h"

#include "platform/Waitable.h"

#include <vector>

using namespace platform::win32;

namespace {

platform::Ticks toTicks(DWORD milliseconds) {
    return milliseconds == INFINITE ? platform::kForever
                                    : static_cast<platform::Ticks>(milliseconds) * platform::kTicksPerMillisecond;
}

// Named objects are shared between processes on Windows; nothing here needs them.
bool refuseName(LPCWSTR name) {
    if (!name) return false;
    SetLastError(ERROR_NOT_SUPPORTED);
    return true;
}

}  // namespace

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (refuseName(lpName)) return nullptr;
    auto reset = bManualReset ? platform::EventReset::Manual : platform::EventReset::Auto;
    return insertHandle(std::make_shared<platform::Event>(reset, bInitialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    auto event = lookupHandle<platform::Event>(hEvent);
    if (!event) return FALSE;
    event->set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    auto event = lookupHandle<platform::Event>(hEvent);
    if (!event) return FALSE;
    event->reset();
    return TRUE;
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (refuseName(lpName)) return nullptr;
    return insertHandle(std::make_shared<platform::Semaphore>(lInitialCount, lMaximumCount));
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    auto semaphore = lookupHandle<platform::Semaphore>(hSemaphore);
    if (!semaphore) return FALSE;
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::int32_t previous = 0;
    if (!semaphore->release(lReleaseCount, &previous)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (lpPreviousCount) *lpPreviousCount = previous;
    return TRUE;
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The handles keep their objects alive for the whole wait, even when closed meanwhile.
    std::vector<std::shared_ptr<platform::Waitable>> held;
    std::vector<platform::Waitable*> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        auto object = lookupHandle<platform::Waitable>(lpHandles[i]);
        if (!object) return WAIT_FAILED;
        objects.push_back(object.get());
        held.push_back(std::move(object));
    }
    const int index = platform::waitForObjects(objects, bWaitAll != FALSE, toTicks(dwMilliseconds));
    return index == platform::kWaitTimedOut ? static_cast<DWORD>(WAIT_TIMEOUT) : WAIT_OBJECT_0 + index;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

void WINAPI Sleep(DWORD dwMilliseconds) { platform::sleepFor(toTicks(dwMilliseconds)); }

// Nothing queues asynchronous procedure calls here, so an alertable sleep is a plain one.
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL) {
    Sleep(dwMilliseconds);
    return 0;
}
