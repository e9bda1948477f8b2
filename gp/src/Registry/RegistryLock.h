#pragma once
// The registry lock: one critical section for all registry keys of the process, created by
// Init_GP and deleted by Deinit_GP. The guard locks only while the lock exists, so a key used
// outside the library's start and stop does not enter a critical section that is not there.
namespace QV::GP::DETAIL {

bool createRegistryLock();
void deleteRegistryLock();

class RegistryLockGuard {
public:
    RegistryLockGuard();
    ~RegistryLockGuard();
    RegistryLockGuard(const RegistryLockGuard&) = delete;
    RegistryLockGuard& operator=(const RegistryLockGuard&) = delete;

private:
    bool locked_;
};

}  // namespace QV::GP::DETAIL
