// Events, semaphores, mutexes, waits and sleeps over the shared waitable objects and the one clock.
#include "kernel32/Handles.h"
#include "kernel32/Mutex.h"

#include "platform/Waitable.h"
#include "platform/testing/mutex.h"
#include "platform/testing/waits.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include <sched.h>

using namespace platform::win32;

namespace {

platform::Ticks toTicks(DWORD milliseconds) {
    return milliseconds == INFINITE ? platform::kForever
                                    : static_cast<platform::Ticks>(milliseconds) * platform::kTicksPerMillisecond;
}

// Named events and semaphores are shared between processes on Windows; nothing here needs them.
bool refuseName(LPCWSTR name) {
    if (!name) return false;
    SetLastError(ERROR_NOT_SUPPORTED);
    return true;
}

// The named mutexes this process holds open, by name: a second open of a name is the same object.
// A name's file is opened without this lock held, since that waits for any process that is
// stopped in a call on that name; the name is marked as opening meanwhile, and only a second
// open of the same name waits for it.
struct tMutexNames {
    std::mutex mutex;
    std::condition_variable opened;
    std::map<std::u16string, std::weak_ptr<Mutex>> byName;
    std::set<std::u16string> opening;
};

tMutexNames& mutexNames() {
    static auto* names = new tMutexNames;  // handles may be closed after main
    return *names;
}

// A name without a prefix lies in the session's namespace, Local\, so both spellings are one
// object. There is one session here, so Global\ is the same namespace.
std::u16string objectNameOf(const std::u16string& name) {
    for (const std::u16string_view prefix : {u"Local\\", u"Global\\"})
        if (std::u16string_view(name).substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
    return name;
}

// The mutex this process already has open under that name, else null once this thread may open
// it (no other thread of the process is opening it): the name is then marked as opening.
std::shared_ptr<Mutex> openedOrMarked(tMutexNames& names, const std::u16string& name) {
    std::unique_lock<std::mutex> lock(names.mutex);
    names.opened.wait(lock, [&] { return names.opening.count(name) == 0; });
    auto mutex = names.byName[name].lock();
    if (!mutex) names.opening.insert(name);
    return mutex;
}

// A handle to the named mutex, opened (or made) so that two threads of the process find one
// object; nothing here waits for another process to let a mutex go, and an open waits for
// nothing another name needs. existed: some process had it open already.
HANDLE openNamedMutex(const std::u16string& fullName, MutexFile::eOpen how, bool& existed) {
    if (fullName.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    const std::u16string name = objectNameOf(fullName);
    tMutexNames& names = mutexNames();
    if (auto mutex = openedOrMarked(names, name)) {
        existed = true;
        return insertHandle(mutex);
    }
    DWORD error = ERROR_SUCCESS;
    auto file = MutexFile::open(name, how, existed, error);
    auto mutex = file ? std::make_shared<Mutex>(std::move(file)) : nullptr;
    if (mutex && how == MutexFile::eOpen::CreateOwned && !existed) {
        auto lock = platform::Dispatcher::lock();
        mutex->acquire();  // its file is locked already
    }
    {
        std::lock_guard<std::mutex> g(names.mutex);
        names.opening.erase(name);
        if (mutex) names.byName[name] = mutex;
        names.opened.notify_all();
    }
    if (!mutex) {
        SetLastError(error);
        return nullptr;
    }
    return insertHandle(mutex);
}

// What GetCurrentProcess() and GetCurrentThread() wait on: the process or thread that waits is
// running, so it is not signalled.
class tRunning : public platform::Waitable {
public:
    const char* typeName() const override { return "Running"; }
    bool isSignaled() const override { return false; }
};

std::shared_ptr<platform::Waitable> waitableOf(HANDLE handle) {
    if (handle == kCurrentProcess || handle == kCurrentThread) return std::make_shared<tRunning>();
    return lookupHandle<platform::Waitable>(handle);
}

}  // namespace

// An empty name is no name: each call makes a mutex of its own.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    if (!lpName || !*lpName) {
        auto mutex = std::make_shared<Mutex>();
        if (bInitialOwner) {
            auto lock = platform::Dispatcher::lock();
            mutex->acquire();
        }
        SetLastError(ERROR_SUCCESS);
        return insertHandle(mutex);
    }
    bool existed = false;
    const auto how = bInitialOwner ? MutexFile::eOpen::CreateOwned : MutexFile::eOpen::Create;
    HANDLE handle = openNamedMutex(lpName, how, existed);
    if (handle) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The access asked for is not kept: every handle may wait and release.
HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
    if (!lpName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A mutex without a name cannot be opened by one.
    if (!*lpName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool existed = false;
    return openNamedMutex(lpName, MutexFile::eOpen::OpenExisting, existed);
}

int platform::testing::mutexWaitsInLine(HANDLE mutex) {
    auto object = lookupHandle<Mutex>(mutex);
    return object ? object->waitsInLine() : -1;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
    auto mutex = lookupHandle<Mutex>(hMutex);
    if (!mutex) return FALSE;
    if (!mutex->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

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
        auto object = waitableOf(lpHandles[i]);
        if (!object) return WAIT_FAILED;
        // All of them taken at once cannot take one object twice.
        if (bWaitAll && std::find(objects.begin(), objects.end(), object.get()) != objects.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        objects.push_back(object.get());
        held.push_back(std::move(object));
    }
    const int index = platform::waitForObjects(objects, bWaitAll != FALSE, toTicks(dwMilliseconds));
    if (index == platform::kWaitTimedOut) return WAIT_TIMEOUT;
    if (index == platform::kWaitFailed) return WAIT_FAILED;
    // A mutex taken tells whether its last owner abandoned it.
    DWORD result = WAIT_OBJECT_0 + static_cast<DWORD>(index);
    const std::size_t first = bWaitAll ? 0 : static_cast<std::size_t>(index);
    const std::size_t last = bWaitAll ? objects.size() : first + 1;
    for (std::size_t i = first; i < last; ++i) {
        auto* mutex = dynamic_cast<Mutex*>(objects[i]);
        if (mutex && mutex->tellAbandoned() && result < WAIT_ABANDONED) result = WAIT_ABANDONED + static_cast<DWORD>(i);
    }
    return result;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

// Sleep(0) gives up the rest of the time slice to any thread ready to run, and no more.
void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        ::sched_yield();
        return;
    }
    platform::sleepFor(toTicks(dwMilliseconds));
}

// Nothing queues asynchronous procedure calls here, so an alertable sleep is a plain one.
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL) {
    Sleep(dwMilliseconds);
    return 0;
}

int platform::testing::blockedWaitsOn(HANDLE object) {
    auto waitable = HandleTable::instance().lookupAs<Waitable>(fromHandle(object));
    return waitable ? waitable->blockedWaits() : -1;
}
