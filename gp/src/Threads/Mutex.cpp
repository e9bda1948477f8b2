#include "QV/GP/Mutex.h"

#include "Threads/CriticalSectionPool.h"

namespace QV::GP {

using DETAIL::CriticalSectionPool;

Mutex::~Mutex() {
    if (!record_) return;
    if (record_->initialised) DeleteCriticalSection(&record_->section);
    CriticalSectionPool::instance().free(record_);
    record_ = nullptr;
}

bool Mutex::init() {
    if (record_) return true;
    record_ = CriticalSectionPool::instance().allocate();
    InitializeCriticalSection(&record_->section);
    record_->initialised = true;
    return true;
}

void Mutex::lock() { EnterCriticalSection(&record_->section); }

void Mutex::unlock() { LeaveCriticalSection(&record_->section); }

}  // namespace QV::GP
