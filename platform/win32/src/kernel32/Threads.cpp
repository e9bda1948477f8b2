// Threads over the shared thread object, so that every stand-in wait knows about them.
#include "kernel32/Handles.h"
#include "kernel32/Mutex.h"
#include "user32/ThreadEnd.h"

#include "platform/ThreadObject.h"

#include <map>
#include <mutex>

using platform::ThreadObject;
using namespace platform::win32;

namespace {

// A thread this stand-in did not start (the main thread, or one from std::thread). Its handle
// is never signalled: nothing here learns when such a thread ends.
class ForeignThread : public platform::Waitable {
public:
    explicit ForeignThread(std::uint32_t id) : id_(id) {}
    const char* typeName() const override { return "Thread"; }
    bool isSignaled() const override { return false; }
    std::uint32_t id() const { return id_; }

private:
    std::uint32_t id_;
};

struct ThreadRegistry {
    std::mutex mutex;
    std::map<std::uint32_t, std::weak_ptr<ThreadObject>> started;  // by thread id
    std::map<std::uint32_t, int> priorities;                       // by thread id
};

ThreadRegistry& registry() {
    static ThreadRegistry* r = new ThreadRegistry;  // threads may outlive main
    return *r;
}

// The id of the thread a handle names, or 0 with ERROR_INVALID_HANDLE.
std::uint32_t threadIdOf(HANDLE handle) {
    if (handle == kCurrentThread) return ThreadObject::currentId();
    auto object = platform::HandleTable::instance().lookup(fromHandle(handle));
    if (auto started = std::dynamic_pointer_cast<ThreadObject>(object)) return started->id();
    if (auto foreign = std::dynamic_pointer_cast<ForeignThread>(object)) return foreign->id();
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

}  // namespace

HANDLE platform::win32::openCurrentThread() {
    const std::uint32_t id = ThreadObject::currentId();
    {
        std::lock_guard<std::mutex> g(registry().mutex);
        auto it = registry().started.find(id);
        if (it != registry().started.end())
            if (auto self = it->second.lock()) return insertHandle(std::move(self));
    }
    return insertHandle(std::make_shared<ForeignThread>(id));
}

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }

DWORD WINAPI GetCurrentThreadId() { return ThreadObject::currentId(); }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD, LPDWORD lpThreadId) {
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ThreadRegistry& r = registry();
    // The new thread waits for the registry lock, so it is registered before its body runs.
    std::lock_guard<std::mutex> g(r.mutex);
    auto thread = ThreadObject::start([lpStartAddress, lpParameter]() -> std::uint32_t {
        { std::lock_guard<std::mutex> barrier(registry().mutex); }
        DWORD code = lpStartAddress(lpParameter);
        // Its windows end with it, and its mutexes are abandoned, before anyone waiting for the
        // thread sees it finished.
        platform::user32::endThread();
        abandonMutexesOfThisThread();
        std::lock_guard<std::mutex> done(registry().mutex);
        registry().started.erase(ThreadObject::currentId());
        registry().priorities.erase(ThreadObject::currentId());
        return code;
    });
    r.started[thread->id()] = thread;
    if (lpThreadId) *lpThreadId = thread->id();
    return insertHandle(thread);
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    if (hThread == kCurrentThread) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = platform::HandleTable::instance().lookup(fromHandle(hThread));
    if (auto started = std::dynamic_pointer_cast<ThreadObject>(object)) {
        *lpExitCode = started->finished() ? started->exitCode() : STILL_ACTIVE;
        return TRUE;
    }
    if (std::dynamic_pointer_cast<ForeignThread>(object)) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Priorities are recorded, not scheduled: Linux threads of one process share their policy.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
    const bool valid = (nPriority >= THREAD_PRIORITY_LOWEST && nPriority <= THREAD_PRIORITY_HIGHEST) ||
                       nPriority == THREAD_PRIORITY_TIME_CRITICAL || nPriority == THREAD_PRIORITY_IDLE;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint32_t id = threadIdOf(hThread);
    if (id == 0) return FALSE;
    std::lock_guard<std::mutex> g(registry().mutex);
    registry().priorities[id] = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
    const std::uint32_t id = threadIdOf(hThread);
    if (id == 0) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> g(registry().mutex);
    auto it = registry().priorities.find(id);
    return it == registry().priorities.end() ? THREAD_PRIORITY_NORMAL : it->second;
}
