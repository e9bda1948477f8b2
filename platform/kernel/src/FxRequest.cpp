#include "FxDevice.h"
#include "Verifier.h"

namespace platform::kernel::DETAIL {

FxRequest::FxRequest(FxObject* parent, eOrigin o) : FxObject(parent, "Request"), origin(o) {}

std::string FxRequest::goneReason() const {
    return completed && origin == eOrigin::IoManager ? "request that was completed already" : "request that was deleted";
}

void FxRequest::complete(NTSTATUS completionStatus, ULONG_PTR completionInformation) {
    std::function<void(NTSTATUS, ULONG_PTR)> done;
    FxFileObject* f = nullptr;
    {
        FxLock lock(frameworkMutex());
        if (completed) verifierFault("a request was completed twice");
        if (queue) verifierFault("a request was completed while it waits in a queue");
        completed = true;
        if (busyOn) busyOn->driverIdleLocked(this);
        status = completionStatus;
        information = completionInformation;
        done = std::move(onComplete);
        if (requestType != WdfRequestTypeCreate) f = file;  // a create is no request of an open handle
    }
    if (done) done(completionStatus, completionInformation);
    if (f) f->device()->fileRequestDone(f);
    deleteObject();
}

FxRequest* liveRequest(WDFREQUEST request, const char* api) { return fx<FxRequest>(request, api); }

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

namespace {

FxRequest* presented(WDFREQUEST request, const char* api) {
    FxRequest* r = liveRequest(request, api);
    if (r->origin != FxRequest::eOrigin::IoManager)
        verifierFault(std::string(api) + ": the request was created by the driver, not presented by the framework");
    return r;
}

NTSTATUS retrieveBuffer(FxRequest* r, size_t length, size_t minimum, PVOID* buffer, size_t* outLength) {
    if (length == 0 || length < minimum) return STATUS_BUFFER_TOO_SMALL;
    *buffer = r->systemBuffer.data();
    if (outLength) *outLength = length;
    return STATUS_SUCCESS;
}

}  // namespace

void WdfRequestComplete(WDFREQUEST request, NTSTATUS status) {
    FxRequest* r = presented(request, "WdfRequestComplete");
    r->complete(status, r->information);
}

void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information) {
    presented(request, "WdfRequestCompleteWithInformation")->complete(status, information);
}

void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information) {
    liveRequest(request, "WdfRequestSetInformation")->information = information;
}

ULONG_PTR WdfRequestGetInformation(WDFREQUEST request) {
    return liveRequest(request, "WdfRequestGetInformation")->information;
}

NTSTATUS WdfRequestGetStatus(WDFREQUEST request) { return liveRequest(request, "WdfRequestGetStatus")->status; }

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimum, PVOID* buffer, size_t* length) {
    FxRequest* r = presented(request, "WdfRequestRetrieveInputBuffer");
    return retrieveBuffer(r, r->inputLength, minimum, buffer, length);
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimum, PVOID* buffer, size_t* length) {
    FxRequest* r = presented(request, "WdfRequestRetrieveOutputBuffer");
    return retrieveBuffer(r, r->outputLength, minimum, buffer, length);
}

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request) {
    FxRequest* r = liveRequest(request, "WdfRequestGetFileObject");
    return r->file ? r->file->wdf() : nullptr;
}

KPROCESSOR_MODE WdfRequestGetRequestorMode(WDFREQUEST request) {
    return liveRequest(request, "WdfRequestGetRequestorMode")->requestorMode;
}

BOOLEAN WdfRequestIsFrom32BitProcess(WDFREQUEST request) {
    return liveRequest(request, "WdfRequestIsFrom32BitProcess")->from32BitProcess ? TRUE : FALSE;
}

BOOLEAN WdfRequestIsCanceled(WDFREQUEST request) {
    FxRequest* r = liveRequest(request, "WdfRequestIsCanceled");
    FxLock lock(frameworkMutex());
    return r->cancelRequested;
}

WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request) {
    FxRequest* r = liveRequest(request, "WdfRequestGetIoQueue");
    return r->presentedBy ? static_cast<WDFQUEUE>(r->presentedBy->handle()) : nullptr;
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE queue) {
    FxRequest* r = presented(request, "WdfRequestForwardToIoQueue");
    return fx<FxQueue>(queue, "WdfRequestForwardToIoQueue")->forward(r);
}

NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES attributes, WDFIOTARGET, WDFREQUEST* request) {
    FxObject* parent = attributes && attributes->ParentObject ? fxObject(attributes->ParentObject, "WdfRequestCreate")
                                                              : FxDriver::current();
    auto* r = new FxRequest(parent, FxRequest::eOrigin::Driver);
    NTSTATUS status = r->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        r->deleteObject();
        return status;
    }
    *request = r->wdf();
    return STATUS_SUCCESS;
}

NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS params) {
    FxRequest* r = liveRequest(request, "WdfRequestReuse");
    FxLock lock(frameworkMutex());
    if (r->sent) verifierFault("WdfRequestReuse: the request is still pending at its I/O target");
    r->status = params ? params->Status : STATUS_SUCCESS;
    r->information = 0;
    r->completed = false;
    r->cancelRequested = false;
    r->format = FxRequestFormat{};
    return STATUS_SUCCESS;
}

void WdfRequestSetCompletionRoutine(WDFREQUEST request, PFN_WDF_REQUEST_COMPLETION_ROUTINE routine, WDFCONTEXT context) {
    FxRequest* r = liveRequest(request, "WdfRequestSetCompletionRoutine");
    r->completionRoutine = routine;
    r->completionContext = context;
}

BOOLEAN WdfRequestSend(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_SEND_OPTIONS options) {
    FxRequest* r = liveRequest(request, "WdfRequestSend");
    return fx<FxIoTarget>(target, "WdfRequestSend")->send(r, options);
}
