#include "FxIo.h"
#include "Verifier.h"
#include "Worker.h"

#include "platform/Dispatcher.h"

#include <algorithm>

namespace platform::kernel::DETAIL {

NTSTATUS statusOfTransfer(USBD_STATUS usbdStatus, bool timedOut) {
    if (timedOut) return STATUS_IO_TIMEOUT;
    if (USBD_SUCCESS(usbdStatus)) return STATUS_SUCCESS;
    // An isochronous request whose packets failed still completes: the request block's status,
    // error count and packet statuses tell the caller.
    if (usbdStatus == USBD_STATUS_ISOCH_REQUEST_FAILED) return STATUS_SUCCESS;
    if (usbdStatus == USBD_STATUS_CANCELED) return STATUS_CANCELLED;
    if (usbdStatus == USBD_STATUS_DEVICE_GONE) return STATUS_DEVICE_NOT_CONNECTED;
    return STATUS_UNSUCCESSFUL;
}

Ticks sendTimeout(const WDF_REQUEST_SEND_OPTIONS* options) {
    if (!options || !(options->Flags & WDF_REQUEST_SEND_OPTION_TIMEOUT) || options->Timeout == 0) return 0;
    if (options->Timeout < 0) return -options->Timeout;
    const Ticks left = options->Timeout - Clock::now();
    return left > 0 ? left : 1;
}

FxIoTarget::FxIoTarget(FxObject* parent, const char* typeName) : FxObject(parent, typeName) {}

bool FxIoTarget::started() const {
    FxLock lock(frameworkMutex());
    return started_;
}

std::uint32_t FxIoTarget::currentRun() const {
    FxLock lock(frameworkMutex());
    return stops_;
}

bool FxIoTarget::inRun(std::uint32_t run) const {
    FxLock lock(frameworkMutex());
    return started_ && stops_ == run;
}

void FxIoTarget::startTarget() {
    FxLock lock(frameworkMutex());
    started_ = true;
}

void FxIoTarget::stopTarget(WDF_IO_TARGET_SENT_IO_ACTION action) {
    std::vector<std::shared_ptr<Sent>> inFlight;
    {
        FxLock lock(frameworkMutex());
        started_ = false;
        ++stops_;
        inFlight = sent_;
        if (action == WdfIoTargetCancelSentIo)
            for (auto& s : inFlight) s->cancelled = true;
    }
    if (action == WdfIoTargetLeaveSentIoPending) return;
    if (action == WdfIoTargetCancelSentIo)
        for (auto& s : inFlight) port()->abort(s->transfer);
    // The wait's condition reads only what the dispatcher lock guards: the framework mutex is
    // never taken under the dispatcher lock (the lock order is in platform/kernel/README.md).
    auto lock = Dispatcher::lock();
    Dispatcher::waitUntil(lock, [this] { return inFlight_ == 0; }, kForever);
}

bool FxIoTarget::submitTracked(const std::shared_ptr<UsbTransfer>& transfer, Ticks timeout,
                               std::function<void(bool timedOut)> done, std::optional<std::uint32_t> run) {
    auto s = std::make_shared<Sent>();
    s->transfer = transfer;
    {
        // Counted in flight before the framework mutex is let go, so that a stop that finds it
        // among the sent I/O also waits for it (the dispatcher lock comes after this mutex).
        FxLock lock(frameworkMutex());
        if (!started_ || (run && *run != stops_)) return false;
        sent_.push_back(s);
        auto inner = Dispatcher::lock();
        ++inFlight_;
    }
    if (timeout > 0)
        s->timeoutTimer = queueDpc(Clock::now() + timeout, [this, s] {
            s->timedOut = true;
            port()->abort(s->transfer);
        });
    addRef();  // for the completion
    addRef();  // for this call: the completion may end before the port's submit returns
    port()->submit(transfer, [this, s, done = std::move(done)] {
        DispatchScope dispatch;
        if (s->timeoutTimer) Clock::cancel(s->timeoutTimer);
        done(s->timedOut);
        finished(s);
        release();
    });
    // A stop that came between the count and the port's submit aborted a transfer the port did
    // not have yet: abort it now, or the stop waits for a read that never ends.
    bool cancelled;
    {
        FxLock lock(frameworkMutex());
        cancelled = s->cancelled;
    }
    if (cancelled) port()->abort(transfer);
    release();
    return true;
}

void FxIoTarget::finished(const std::shared_ptr<Sent>& s) {
    {
        FxLock lock(frameworkMutex());
        sent_.erase(std::remove(sent_.begin(), sent_.end(), s), sent_.end());
    }
    auto lock = Dispatcher::lock();
    --inFlight_;
    Dispatcher::notifyAll();
}

BOOLEAN FxIoTarget::send(FxRequest* request, const WDF_REQUEST_SEND_OPTIONS* options) {
    {
        FxLock lock(frameworkMutex());
        if (request->sent) verifierFault("WdfRequestSend: the request is pending at an I/O target already");
        if (!started_) {
            request->status = STATUS_INVALID_DEVICE_STATE;
            return FALSE;
        }
    }
    std::shared_ptr<UsbTransfer> transfer = transferFor(request);
    if (!transfer) {
        request->status = STATUS_INVALID_DEVICE_REQUEST;
        return FALSE;
    }
    request->sent = true;
    request->status = STATUS_PENDING;
    request->addRef();
    const bool submitted = submitTracked(transfer, sendTimeout(options), [this, request, transfer](bool timedOut) {
        const NTSTATUS status = statusOfTransfer(transfer->status, timedOut);
        {
            FxLock lock(frameworkMutex());
            request->sent = false;
            request->status = status;
            request->information = transfer->actualLength;
        }
        WDF_USB_REQUEST_COMPLETION_PARAMS& usb = request->usbCompletionParams;
        usb = {};
        usb.UsbdStatus = transfer->status;
        const FxRequestFormat& f = request->format;
        WDFMEMORY memory = f.memory ? static_cast<WDFMEMORY>(f.memory->handle()) : nullptr;
        switch (f.kind) {
        case FxRequestFormat::eKind::PipeWrite:
            usb.Type = WdfUsbRequestTypePipeWrite;
            usb.Parameters.PipeWrite = {memory, transfer->actualLength, f.offset};
            break;
        case FxRequestFormat::eKind::PipeRead:
            usb.Type = WdfUsbRequestTypePipeRead;
            usb.Parameters.PipeRead = {memory, transfer->actualLength, f.offset};
            break;
        case FxRequestFormat::eKind::PipeUrb:
            usb.Type = WdfUsbRequestTypePipeUrb;
            usb.Parameters.PipeUrb.Buffer = memory;
            break;
        case FxRequestFormat::eKind::None:
            break;
        }
        afterTransfer(request, *transfer);
        WDF_REQUEST_COMPLETION_PARAMS& params = request->completionParams;
        params = {};
        params.Size = sizeof(params);
        params.Type = WdfRequestTypeUsb;
        params.IoStatus.Status = status;
        params.IoStatus.Information = transfer->actualLength;
        params.Parameters.Usb.Completion = &usb;
        if (request->completionRoutine)
            request->completionRoutine(request->wdf(), static_cast<WDFIOTARGET>(handle()), &params,
                                       request->completionContext);
        request->release();
    });
    if (!submitted) {  // stopped since the check above
        {
            FxLock lock(frameworkMutex());
            request->sent = false;
            request->status = STATUS_INVALID_DEVICE_STATE;
        }
        request->release();
        return FALSE;
    }
    return TRUE;
}

NTSTATUS FxIoTarget::sendSynchronously(const std::shared_ptr<UsbTransfer>& transfer,
                                       const WDF_REQUEST_SEND_OPTIONS* options, const char* api) {
    requirePassive(api);
    if (!started()) return STATUS_INVALID_DEVICE_STATE;
    bool done = false;
    bool timedOut = false;
    const bool submitted = submitTracked(transfer, sendTimeout(options), [&done, &timedOut](bool expired) {
        auto lock = Dispatcher::lock();
        timedOut = expired;
        done = true;
        Dispatcher::notifyAll();
    });
    if (!submitted) return STATUS_INVALID_DEVICE_STATE;
    auto lock = Dispatcher::lock();
    Dispatcher::waitUntil(lock, [&done] { return done; }, kForever);
    return statusOfTransfer(transfer->status, timedOut);
}

void FxIoTarget::onDelete() {
    if (KeGetCurrentIrql() == PASSIVE_LEVEL) stopTarget(WdfIoTargetCancelSentIo);
}

FxMemory::FxMemory(FxObject* parent, void* buffer, size_t size, ULONG tag)
    : FxObject(parent, "Memory"), buffer_(buffer), size_(size), tag_(tag) {}

FxMemory::~FxMemory() { ExFreePoolWithTag(buffer_, tag_); }

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

NTSTATUS WdfIoTargetStart(WDFIOTARGET target) {
    fx<FxIoTarget>(target, "WdfIoTargetStart")->startTarget();
    return STATUS_SUCCESS;
}

void WdfIoTargetStop(WDFIOTARGET target, WDF_IO_TARGET_SENT_IO_ACTION action) {
    requirePassive("WdfIoTargetStop");
    fx<FxIoTarget>(target, "WdfIoTargetStop")->stopTarget(action);
}

