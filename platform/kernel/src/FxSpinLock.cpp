// Spin locks: the holder runs at dispatch level; taking a lock the thread holds already would
// hang a real system, so the verifier fails it.
#include "FxDevice.h"
#include "Verifier.h"

#include <thread>

namespace platform::kernel::DETAIL {
namespace {

class FxSpinLock : public FxObject {
public:
    explicit FxSpinLock(FxObject* parent) : FxObject(parent, "SpinLock") {}

    void acquireLock() {
        if (owner_.load() == std::this_thread::get_id())
            verifierFault("WdfSpinLockAcquire: the thread holds this spin lock already");
        KIRQL previous;
        KeRaiseIrql(DISPATCH_LEVEL, &previous);
        mutex_.lock();
        owner_ = std::this_thread::get_id();
        saved_ = previous;
    }

    void releaseLock() {
        if (owner_.load() != std::this_thread::get_id())
            verifierFault("WdfSpinLockRelease: the thread does not hold this spin lock");
        KIRQL previous = saved_;
        owner_ = std::thread::id();
        mutex_.unlock();
        KeLowerIrql(previous);
    }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    KIRQL saved_ = PASSIVE_LEVEL;
};

}  // namespace
}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFSPINLOCK* spinLock) {
    FxObject* parent = attributes && attributes->ParentObject ? fxObject(attributes->ParentObject, "WdfSpinLockCreate")
                                                              : FxDriver::current();
    auto* l = new FxSpinLock(parent);
    NTSTATUS status = l->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        l->deleteObject();
        return status;
    }
    *spinLock = static_cast<WDFSPINLOCK>(l->handle());
    return STATUS_SUCCESS;
}

void WdfSpinLockAcquire(WDFSPINLOCK spinLock) { fx<FxSpinLock>(spinLock, "WdfSpinLockAcquire")->acquireLock(); }
void WdfSpinLockRelease(WDFSPINLOCK spinLock) { fx<FxSpinLock>(spinLock, "WdfSpinLockRelease")->releaseLock(); }
