/*
 * FxQueue takes requests from present or forward and either keeps them in waiting_ or hands them
 * straight to the driver's callback. Its state_ decides which: Running dispatches, Holding parks
 * requests, and Purged refuses them. enqueueLocked and leftLocked keep request->queue and the
 * file's queued set in step with waiting_, always under the framework mutex. Callbacks and
 * completions run only after the lock is dropped. Power-managed queues report busy and idle to the
 * device around each hand-over, so the device knows when the driver holds work.
 */
#include "FxDevice.h"
#include "Verifier.h"

#include <algorithm>

namespace platform::kernel::DETAIL {

FxQueue::FxQueue(FxDevice* device, FxObject* parent, const WDF_IO_QUEUE_CONFIG& config)
    : FxObject(parent, "Queue"), device_(device), config_(config), powerManaged_(config.PowerManaged != WdfFalse) {}

// A purged queue refuses the request, completing it with STATUS_INVALID_DEVICE_STATE only if the
// caller asks, and returns false. A holding or manual queue parks it. Otherwise the hand-over is
// recorded under the lock and the callback runs after it is released.
bool FxQueue::present(FxRequest* request, bool completeWhenPurged) {
    bool purged = false;
    {
        FxLock lock(frameworkMutex());
        purged = state_ == eState::Purged;
        if (!purged) request->presentedBy = this;
        if (!purged && (state_ == eState::Holding || config_.DispatchType == WdfIoQueueDispatchManual)) {
            enqueueLocked(request);
            return true;
        }
        if (!purged) handOverLocked(request);
    }
    if (purged) {
        if (completeWhenPurged) request->complete(STATUS_INVALID_DEVICE_STATE, 0);
        return false;
    }
    dispatch(request);
    return true;
}

// Two busy marks are recorded: one for the callback about to run, which callbackReturned in
// dispatch clears, and one for the request, which stays with the driver until it is done.
void FxQueue::handOverLocked(FxRequest* request) {
    if (!powerManaged_) return;
    device_->driverBusyLocked(nullptr);  // the callback about to run
    device_->driverBusyLocked(request);
}

void FxQueue::dispatch(FxRequest* request) {
    runCallback(request);
    if (powerManaged_) device_->callbackReturned();
}

// Device controls without their own callback fall through to EvtIoDefault. With no callback at
// all, the request completes with STATUS_INVALID_DEVICE_REQUEST.
void FxQueue::runCallback(FxRequest* request) {
    auto queue = static_cast<WDFQUEUE>(handle());
    if (request->requestType == WdfRequestTypeDeviceControl && config_.EvtIoDeviceControl)
        config_.EvtIoDeviceControl(queue, request->wdf(), request->outputLength, request->inputLength,
                                   request->ioControlCode);
    else if (request->requestType == WdfRequestTypeDeviceControlInternal && config_.EvtIoInternalDeviceControl)
        config_.EvtIoInternalDeviceControl(queue, request->wdf(), request->outputLength, request->inputLength,
                                           request->ioControlCode);
    else if (config_.EvtIoDefault)
        config_.EvtIoDefault(queue, request->wdf());
    else
        request->complete(STATUS_INVALID_DEVICE_REQUEST, 0);
}

// The request leaves the busy count of the device it was on before joining this queue. A cancel
// already asked for is carried out after the lock is dropped, because cancelWaiting completes the
// request outside the lock.
NTSTATUS FxQueue::forward(FxRequest* request) {
    bool cancelNow = false;
    {
        FxLock lock(frameworkMutex());
        if (state_ == eState::Purged) return STATUS_INVALID_DEVICE_STATE;
        if (request->queue) verifierFault("WdfRequestForwardToIoQueue: the request waits in a queue already");
        if (request->busyOn) request->busyOn->driverIdleLocked(request);
        enqueueLocked(request);
        cancelNow = request->cancelRequested;
    }
    if (cancelNow) cancelWaiting(request);
    return STATUS_SUCCESS;
}

// Requests come out in first-in, first-out order, and the one retrieved is counted busy on a
// power-managed device.
NTSTATUS FxQueue::retrieveNext(FxRequest** out) {
    FxLock lock(frameworkMutex());
    if (waiting_.empty()) return STATUS_NO_MORE_ENTRIES;
    *out = waiting_.front();
    waiting_.pop_front();
    leftLocked(*out);
    if (powerManaged_) device_->driverBusyLocked(*out);
    return STATUS_SUCCESS;
}

// The search starts just after previous, which must still be waiting, otherwise STATUS_NOT_FOUND.
// A null file matches any request. The request found carries an extra reference that the caller
// must release.
NTSTATUS FxQueue::find(FxRequest* previous, FxFileObject* file, FxRequest** out) {
    FxLock lock(frameworkMutex());
    auto it = waiting_.begin();
    if (previous) {
        it = std::find(waiting_.begin(), waiting_.end(), previous);
        if (it == waiting_.end()) return STATUS_NOT_FOUND;
        ++it;
    }
    for (; it != waiting_.end(); ++it)
        if (!file || (*it)->file == file) {
            (*it)->addRef();
            *out = *it;
            return STATUS_SUCCESS;
        }
    return STATUS_NO_MORE_ENTRIES;
}

// STATUS_NOT_FOUND means the request left the queue after find saw it, through cancellation or
// another retrieval.
NTSTATUS FxQueue::retrieveFound(FxRequest* found, FxRequest** out) {
    FxLock lock(frameworkMutex());
    auto it = std::find(waiting_.begin(), waiting_.end(), found);
    if (it == waiting_.end()) return STATUS_NOT_FOUND;
    waiting_.erase(it);
    leftLocked(found);
    if (powerManaged_) device_->driverBusyLocked(found);
    *out = found;
    return STATUS_SUCCESS;
}

// Returns false when the request is no longer waiting, so a retrieval that got there first wins.
// Completion happens outside the lock.
bool FxQueue::cancelWaiting(FxRequest* request) {
    {
        FxLock lock(frameworkMutex());
        auto it = std::find(waiting_.begin(), waiting_.end(), request);
        if (it == waiting_.end()) return false;
        waiting_.erase(it);
        leftLocked(request);
    }
    request->complete(STATUS_CANCELLED, 0);
    return true;
}

void FxQueue::enqueueLocked(FxRequest* request) {
    request->queue = this;
    waiting_.push_back(request);
    if (request->file) request->file->queued.insert(request);
}

void FxQueue::leftLocked(FxRequest* request) {
    request->queue = nullptr;
    if (request->file) request->file->queued.erase(request);
}

void FxQueue::cancelFileRequests(FxFileObject* file) {
    // Only the handle's own requests are visited, whatever the number of queues and handles.
    std::vector<std::pair<FxQueue*, FxRequest*>> mine;
    {
        FxLock lock(frameworkMutex());
        // Each request and its queue are referenced while the lock is held, so both survive until
        // they are cancelled. The pairs are collected first because cancelWaiting removes entries
        // from file->queued.
        for (FxRequest* r : file->queued) {
            r->addRef();
            r->queue->addRef();
            mine.emplace_back(r->queue, r);
        }
    }
    for (auto [queue, request] : mine) {
        queue->cancelWaiting(request);
        request->release();
        queue->release();
    }
}

void FxQueue::hold() {
    FxLock lock(frameworkMutex());
    // Only a power-managed queue that is running holds. A purged queue stays purged.
    if (powerManaged_ && state_ == eState::Running) state_ = eState::Holding;
}

void FxQueue::resume() {
    {
        FxLock lock(frameworkMutex());
        // Only a holding queue resumes, so resuming a running or purged queue does nothing.
        if (state_ != eState::Holding) return;
        state_ = eState::Running;
    }
    dispatchHeld();
}

void FxQueue::dispatchHeld() {
    // A manual queue never dispatches; its requests wait for retrieval by the driver.
    if (config_.DispatchType == WdfIoQueueDispatchManual) return;
    for (;;) {
        FxRequest* next = nullptr;
        {
            FxLock lock(frameworkMutex());
            // The state is checked again on each turn, so a hold or purge during a callback stops
            // the loop. The lock is released before each callback.
            if (state_ != eState::Running || waiting_.empty()) return;
            next = waiting_.front();
            waiting_.pop_front();
            leftLocked(next);
            handOverLocked(next);
        }
        dispatch(next);
    }
}

void FxQueue::purge() {
    std::deque<FxRequest*> cancelled;
    {
        FxLock lock(frameworkMutex());
        state_ = eState::Purged;
        // The swap empties waiting_ at once, so requests that arrive after this point meet the
        // Purged state rather than joining a list being cancelled.
        cancelled.swap(waiting_);
        for (FxRequest* r : cancelled) leftLocked(r);
    }
    for (FxRequest* r : cancelled) r->complete(STATUS_CANCELLED, 0);
}

void FxQueue::start() {
    {
        FxLock lock(frameworkMutex());
        // start sets Running from any state, a purged queue included, and then dispatches whatever
        // waited while it was held.
        state_ = eState::Running;
    }
    dispatchHeld();
}

// Purges before the children are deleted, so no request is dispatched into a queue going away. The
// device then forgets the queue.
void FxQueue::onDelete() {
    purge();
    device_->removeQueue(this);
}

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                          WDFQUEUE* queue) {
    FxDevice* d = fx<FxDevice>(device, "WdfIoQueueCreate");
    if (!config || config->DispatchType <= WdfIoQueueDispatchInvalid || config->DispatchType >= WdfIoQueueDispatchMax)
        return STATUS_INVALID_PARAMETER;
    // A device gets at most one default queue; a second gives STATUS_INVALID_DEVICE_STATE.
    if (config->DefaultQueue && d->defaultQueue()) return STATUS_INVALID_DEVICE_STATE;
    FxObject* parent = attributes && attributes->ParentObject ? fxObject(attributes->ParentObject, "WdfIoQueueCreate") : d;
    auto* q = new FxQueue(d, parent, *config);
    NTSTATUS status = q->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        // The queue still holds only its first reference, so deleteObject frees it. It was never
        // added to the device.
        q->deleteObject();
        return status;
    }
    d->addQueue(q);
    if (queue) *queue = static_cast<WDFQUEUE>(q->handle());
    return STATUS_SUCCESS;
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue) { return fx<FxQueue>(queue, "WdfIoQueueGetDevice")->device()->wdf(); }

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* out) {
    FxRequest* r = nullptr;
    NTSTATUS status = fx<FxQueue>(queue, "WdfIoQueueRetrieveNextRequest")->retrieveNext(&r);
    *out = r ? r->wdf() : nullptr;
    return status;
}

NTSTATUS WdfIoQueueFindRequest(WDFQUEUE queue, WDFREQUEST found, WDFFILEOBJECT file, PVOID, WDFREQUEST* out) {
    FxQueue* q = fx<FxQueue>(queue, "WdfIoQueueFindRequest");
    // fxReferencedObject accepts a request already deleted but still held by the reference that
    // find added.
    auto* previous = found ? static_cast<FxRequest*>(fxReferencedObject(found, "WdfIoQueueFindRequest")) : nullptr;
    auto* f = file ? fx<FxFileObject>(file, "WdfIoQueueFindRequest") : nullptr;
    FxRequest* r = nullptr;
    NTSTATUS status = q->find(previous, f, &r);
    *out = r ? r->wdf() : nullptr;
    return status;
}

NTSTATUS WdfIoQueueRetrieveFoundRequest(WDFQUEUE queue, WDFREQUEST found, WDFREQUEST* out) {
    FxQueue* q = fx<FxQueue>(queue, "WdfIoQueueRetrieveFoundRequest");
    auto* f = static_cast<FxRequest*>(fxReferencedObject(found, "WdfIoQueueRetrieveFoundRequest"));
    FxRequest* r = nullptr;
    NTSTATUS status = q->retrieveFound(f, &r);
    *out = r ? r->wdf() : nullptr;
    return status;
}

NTSTATUS WdfIoQueueRetrieveRequestByFileObject(WDFQUEUE queue, WDFFILEOBJECT file, WDFREQUEST* out) {
    FxQueue* q = fx<FxQueue>(queue, "WdfIoQueueRetrieveRequestByFileObject");
    FxRequest* found = nullptr;
    NTSTATUS status = q->find(nullptr, fx<FxFileObject>(file, "WdfIoQueueRetrieveRequestByFileObject"), &found);
    if (!NT_SUCCESS(status)) return status;
    FxRequest* r = nullptr;
    status = q->retrieveFound(found, &r);
    // Drops the reference that find added, whether or not the retrieval succeeded.
    found->release();
    *out = r ? r->wdf() : nullptr;
    return status;
}

void WdfIoQueuePurgeSynchronously(WDFQUEUE queue) {
    requirePassive("WdfIoQueuePurgeSynchronously");
    fx<FxQueue>(queue, "WdfIoQueuePurgeSynchronously")->purge();
}

void WdfIoQueueStart(WDFQUEUE queue) { fx<FxQueue>(queue, "WdfIoQueueStart")->start(); }
