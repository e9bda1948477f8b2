// Work items: their callbacks run at passive level on the system worker; enqueueing a work item
// that is queued already does nothing. A flush waits until it is neither queued nor running.
#include "FxDevice.h"
#include "Verifier.h"
#include "Worker.h"

#include "platform/Dispatcher.h"

namespace platform::kernel::DETAIL {
namespace {

// Holds its own copy of the config. queued_ is guarded by the framework mutex and unfinished_ by
// the dispatcher lock, so enqueue and the callback take the two locks one after the other and
// never one inside the other.
class FxWorkItem : public FxObject {
public:
    FxWorkItem(FxObject* parent, const WDF_WORKITEM_CONFIG& config) : FxObject(parent, "WorkItem"), config_(config) {}
    WDFWORKITEM wdf() { return static_cast<WDFWORKITEM>(handle()); }

    // The check and set of queued_ happen under one framework lock, so of two racing enqueues only
    // one posts a run. unfinished_ is raised before the run is posted, so a flush that starts now
    // waits for it.
    void enqueue() {
        {
            FxLock lock(frameworkMutex());
            if (queued_) return;
            queued_ = true;
        }
        {
            auto lock = Dispatcher::lock();
            ++unfinished_;
        }
        // Keeps the object alive until the posted run ends; the matching release is the last step
        // of the lambda.
        addRef();
        queuePassive([this] {
            {
                FxLock lock(frameworkMutex());
                // Cleared before the driver's callback runs, so an enqueue made during the
                // callback posts a further run instead of being dropped.
                queued_ = false;
            }
            // A deleted work item skips the driver's callback but still does the bookkeeping
            // below, so flush waiters are woken.
            if (!isDeleted()) config_.EvtWorkItemFunc(wdf());
            {
                auto lock = Dispatcher::lock();
                --unfinished_;
                Dispatcher::notifyAll();
            }
            release();
        });
    }

    void flush() {
        requirePassive("WdfWorkItemFlush");
        auto lock = Dispatcher::lock();
        // Waits with no time-out until every posted run has finished, including runs posted while
        // this call waits.
        Dispatcher::waitUntil(lock, [this] { return unfinished_ == 0; }, kForever);
    }

private:
    WDF_WORKITEM_CONFIG config_;
    bool queued_ = false;
    int unfinished_ = 0;  // queued or running; guarded by the dispatcher lock
};

}  // namespace
}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes, WDFWORKITEM* workItem) {
    if (!config || !config->EvtWorkItemFunc || !attributes || !attributes->ParentObject)
        return STATUS_INVALID_PARAMETER;
    // If the attributes fail, the new object is deleted and *workItem is left untouched.
    auto* w = new FxWorkItem(fxObject(attributes->ParentObject, "WdfWorkItemCreate"), *config);
    NTSTATUS status = w->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        w->deleteObject();
        return status;
    }
    *workItem = w->wdf();
    return STATUS_SUCCESS;
}

void WdfWorkItemEnqueue(WDFWORKITEM workItem) { fx<FxWorkItem>(workItem, "WdfWorkItemEnqueue")->enqueue(); }

void WdfWorkItemFlush(WDFWORKITEM workItem) { fx<FxWorkItem>(workItem, "WdfWorkItemFlush")->flush(); }

WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem) {
    // Returns the handle of the parent given to WdfWorkItemCreate.
    return fx<FxWorkItem>(workItem, "WdfWorkItemGetParentObject")->parent()->handle();
}
