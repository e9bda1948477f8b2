#include "QV/GP/Thread.h"

namespace QV::GP {
namespace {
MainThread* registeredMain = nullptr;
MainThread* createdMain = nullptr;  // the object createInstance made
bool mainCreated = false;
}  // namespace

int Thread::toWin32Priority(int priority) {
    switch (priority) {
        case ThreadDefinitions::eHighest:
            return THREAD_PRIORITY_HIGHEST;
        case ThreadDefinitions::eLowest:
            return THREAD_PRIORITY_LOWEST;
        case ThreadDefinitions::eTimeCritical:
        case ThreadDefinitions::eRealtime:
            return THREAD_PRIORITY_TIME_CRITICAL;
        case ThreadDefinitions::eIdle:
            return THREAD_PRIORITY_IDLE;
        case ThreadDefinitions::eBelowNormal:
        case ThreadDefinitions::eBackground:
            return THREAD_PRIORITY_BELOW_NORMAL;
        default:
            return THREAD_PRIORITY_NORMAL;
    }
}

bool Thread::closeHandle() {
    if (!handle_) return false;
    CloseHandle(handle_);
    handle_ = nullptr;
    return true;
}

MainThread::MainThread() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle_, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    id_ = GetCurrentThreadId();
    registeredMain = this;
}

MainThread::~MainThread() {
    closeHandle();
    id_ = 0;
    if (registeredMain == this) registeredMain = nullptr;
}

MainThread* MainThread::registered() { return registeredMain; }

bool MainThread::createInstance() {
    if (mainCreated) return false;
    if (!registeredMain) createdMain = new MainThread;
    mainCreated = true;
    return true;
}

void MainThread::deleteInstance() {
    if (!mainCreated) return;
    if (createdMain && createdMain == registeredMain) delete createdMain;
    createdMain = nullptr;
    registeredMain = nullptr;
    mainCreated = false;
}

}  // namespace QV::GP
