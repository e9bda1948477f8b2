#pragma once
// The base class of threads, with its priority table, and the object that stands for the thread
// that started the library.
#include <windows.h>

#include <cstdint>
#include <string>

namespace QV::GP {

struct ThreadDefinitions {
    enum ePriority {
        eNormal = 0,
        eHighest = 1,
        eLowest = 2,
        eTimeCritical = 3,
        eRealtime = 4,
        eIdle = 5,
        eBelowNormal = 6,
        eBackground = 7,
    };
};

class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread() = default;
    // The thread body.
    virtual void run() = 0;

    static int toWin32Priority(int priority);
    // True when a handle was held and closed.
    bool closeHandle();

    ThreadDefinitions::ePriority priority() const { return priority_; }
    HANDLE handle() const { return handle_; }
    DWORD id() const { return id_; }
    const std::string& name() const { return name_; }

protected:
    ThreadDefinitions::ePriority priority_ = ThreadDefinitions::eNormal;
    int win32Priority_ = THREAD_PRIORITY_NORMAL;
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
    std::string name_;
};

// Stands for the thread that started the library: a real handle to it and its id.
class MainThread : public Thread {
public:
    // Registers itself as the main thread.
    MainThread();
    ~MainThread() override;
    void run() override {}

    // The registered main thread, or null.
    static MainThread* registered();
    // Used by Init_GP: false when already done; creates a MainThread unless one is registered.
    static bool createInstance();
    // Used by Deinit_GP: deletes the object createInstance made if it is still the registered
    // one, and clears the registration.
    static void deleteInstance();
};

}  // namespace QV::GP
