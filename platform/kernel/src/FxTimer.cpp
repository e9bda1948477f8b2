// Framework timers: one-shot or periodic, their callbacks at dispatch level. An expiration
// happens at the first tick of the system timer resolution at or after the due time (plus the
// lateness a test injects), as the system clock interrupt would run it.
#include "FxDevice.h"
#include "Verifier.h"
#include "Worker.h"

#include "platform/Dispatcher.h"
#include "platform/kernel/testing.h"

#include <atomic>

namespace platform::kernel::DETAIL {

std::atomic<Ticks> injectedLateness{0};

namespace {

Ticks expiration(LONGLONG dueTime) {
    const Ticks now = Clock::now();
    Ticks due = dueTime < 0 ? now - dueTime : (dueTime > 0 ? dueTime : now);
    const Ticks resolution = testing::currentTimerResolution();
    due = (due + resolution - 1) / resolution * resolution;
    return due + injectedLateness.load();
}

class FxTimer : public FxObject {
public:
    FxTimer(FxObject* parent, const WDF_TIMER_CONFIG& config) : FxObject(parent, "Timer"), config_(config) {}

    WDFTIMER wdf() { return static_cast<WDFTIMER>(handle()); }

    BOOLEAN start(LONGLONG dueTime) {
        const BOOLEAN wasPending = cancelPending();
        addRef();
        FxLock lock(frameworkMutex());
        pending_ = queueDpc(expiration(dueTime), [this] { fire(); });
        return wasPending;
    }

    BOOLEAN stop(bool wait) {
        if (wait) requirePassive("WdfTimerStop with Wait");
        const BOOLEAN wasPending = cancelPending();
        if (wait) {
            auto lock = Dispatcher::lock();
            Dispatcher::waitUntil(lock, [this] { return !running_; }, kForever);
        }
        return wasPending;
    }

protected:
    void onDelete() override { cancelPending(); }

private:
    BOOLEAN cancelPending() {
        TimerId id;
        {
            FxLock lock(frameworkMutex());
            id = pending_;
            pending_ = 0;
        }
        if (id && Clock::cancel(id)) {
            release();
            return TRUE;
        }
        return FALSE;
    }

    void fire() {
        {
            FxLock lock(frameworkMutex());
            pending_ = 0;
        }
        {
            auto lock = Dispatcher::lock();
            running_ = true;
        }
        if (!isDeleted()) config_.EvtTimerFunc(wdf());
        {
            auto lock = Dispatcher::lock();
            running_ = false;
            Dispatcher::notifyAll();
        }
        if (config_.Period && !isDeleted()) start(-static_cast<LONGLONG>(config_.Period) * kTicksPerMillisecond);
        release();
    }

    WDF_TIMER_CONFIG config_;
    TimerId pending_ = 0;
    bool running_ = false;  // guarded by the dispatcher lock
};

}  // namespace

}  // namespace platform::kernel::DETAIL

void platform::kernel::testing::setTimerLateness(Ticks lateness) { DETAIL::injectedLateness = lateness; }

using namespace platform::kernel::DETAIL;

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes, WDFTIMER* timer) {
    if (!config || !config->EvtTimerFunc || !attributes || !attributes->ParentObject) return STATUS_INVALID_PARAMETER;
    auto* t = new FxTimer(fxObject(attributes->ParentObject, "WdfTimerCreate"), *config);
    NTSTATUS status = t->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        t->deleteObject();
        return status;
    }
    *timer = t->wdf();
    return STATUS_SUCCESS;
}

BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime) { return fx<FxTimer>(timer, "WdfTimerStart")->start(dueTime); }

BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait) { return fx<FxTimer>(timer, "WdfTimerStop")->stop(wait != FALSE); }

WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer) {
    return fx<FxTimer>(timer, "WdfTimerGetParentObject")->parent()->handle();
}
