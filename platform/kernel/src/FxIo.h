#pragma once
// Requests, queues, memory and I/O targets of the framework.
#include "FxObject.h"
#include "platform/Clock.h"
#include "platform/kernel/UsbPort.h"
#include "wdf.h"
#include "wdfusb.h"

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace platform::kernel::DETAIL {

class FxDevice;
class FxFileObject;
class FxIoTarget;
class FxQueue;

class FxMemory : public FxObject {
public:
    FxMemory(FxObject* parent, void* buffer, size_t size, ULONG tag);
    ~FxMemory() override;
    void* buffer() const { return buffer_; }
    size_t size() const { return size_; }

private:
    void* buffer_;
    size_t size_;
    ULONG tag_;
};

// How a request was formatted for an I/O target.
struct FxRequestFormat {
    enum class eKind { None, PipeWrite, PipeRead, PipeUrb };
    eKind kind = eKind::None;
    FxIoTarget* target = nullptr;
    FxMemory* memory = nullptr;
    size_t offset = 0;
    size_t length = 0;
};

class FxRequest : public FxObject {
public:
    enum class eOrigin { IoManager, Driver };
    FxRequest(FxObject* parent, eOrigin origin);

    // What the I/O manager fills in.
    eOrigin origin;
    WDF_REQUEST_TYPE requestType = WdfRequestTypeOther;
    ULONG ioControlCode = 0;
    std::vector<unsigned char> systemBuffer;  // one buffer of max(in, out) bytes
    size_t inputLength = 0;
    size_t outputLength = 0;
    FxFileObject* file = nullptr;
    KPROCESSOR_MODE requestorMode = UserMode;
    bool from32BitProcess = false;
    std::function<void(NTSTATUS, ULONG_PTR)> onComplete;

    // Completion state; guarded by the framework lock.
    bool completed = false;
    bool cancelRequested = false;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    FxQueue* queue = nullptr;  // the queue that holds it, while it waits in one
    FxQueue* presentedBy = nullptr;
    FxDevice* busyOn = nullptr;  // the device whose move out of D0 waits for this request

    // Sending.
    FxRequestFormat format;
    PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine = nullptr;
    WDFCONTEXT completionContext = nullptr;
    bool sent = false;
    WDF_REQUEST_COMPLETION_PARAMS completionParams{};
    WDF_USB_REQUEST_COMPLETION_PARAMS usbCompletionParams{};

    WDFREQUEST wdf() { return static_cast<WDFREQUEST>(handle()); }
    // Completes a request of the I/O manager; the verifier fails a second completion.
    void complete(NTSTATUS completionStatus, ULONG_PTR completionInformation);

protected:
    std::string goneReason() const override;
};

// The request behind a handle, failing the test when it was completed already.
FxRequest* liveRequest(WDFREQUEST request, const char* api);

class FxQueue : public FxObject {
public:
    FxQueue(FxDevice* device, FxObject* parent, const WDF_IO_QUEUE_CONFIG& config);

    FxDevice* device() const { return device_; }
    // Its place in the device's list of queues (under the framework mutex).
    std::list<FxQueue*>::iterator inDevice;
    bool listedInDevice = false;
    bool powerManaged() const { return powerManaged_; }
    bool isDefault() const { return config_.DefaultQueue != 0; }

    // A new request from the I/O manager (default queue) or handed over by the driver from its
    // caller's context; false when the queue is purged (the request is completed then unless
    // completeWhenPurged is false).
    bool present(FxRequest* request, bool completeWhenPurged = true);
    NTSTATUS forward(FxRequest* request);
    NTSTATUS retrieveNext(FxRequest** out);
    NTSTATUS find(FxRequest* previous, FxFileObject* file, FxRequest** out);
    NTSTATUS retrieveFound(FxRequest* found, FxRequest** out);
    // Takes a waiting request out and completes it with STATUS_CANCELLED; false when it no
    // longer waits here.
    bool cancelWaiting(FxRequest* request);
    // Cancels the requests of a handle waiting in any queue.
    static void cancelFileRequests(FxFileObject* file);

    // Power and Plug and Play.
    void hold();     // a power-managed queue presents nothing outside D0
    void resume();   // and presents what it held once back
    void purge();    // cancels everything queued and refuses new requests
    void start();

protected:
    void onDelete() override;

private:
    enum class eState { Running, Holding, Purged };
    // Counts the callback and the request as the driver's activity (power-managed queues).
    void handOverLocked(FxRequest* request);
    void dispatch(FxRequest* request);
    void runCallback(FxRequest* request);
    void dispatchHeld();
    // A request enters or leaves waiting_ (its queue and its handle's list of queued requests).
    void enqueueLocked(FxRequest* request);
    static void leftLocked(FxRequest* request);
    FxDevice* device_;
    WDF_IO_QUEUE_CONFIG config_;
    bool powerManaged_;
    eState state_ = eState::Running;
    std::deque<FxRequest*> waiting_;
};

// An I/O target: requests are sent to it and complete through their completion routines.
class FxIoTarget : public FxObject {
public:
    FxIoTarget(FxObject* parent, const char* typeName);

    bool started() const;
    // A run lasts from one stop of the target to the next: what was sent in a run (a continuous
    // reader's reads) is not sent again in a later one.
    std::uint32_t currentRun() const;
    // Whether the target runs and was not stopped since currentRun() said run.
    bool inRun(std::uint32_t run) const;
    virtual void startTarget();
    // Cancels every sent request and waits until their completion routines have run.
    virtual void stopTarget(WDF_IO_TARGET_SENT_IO_ACTION action);

    BOOLEAN send(FxRequest* request, const WDF_REQUEST_SEND_OPTIONS* options);
    // Sends a transfer and waits (passive level) for it, cancelling it after the time-out.
    NTSTATUS sendSynchronously(const std::shared_ptr<UsbTransfer>& transfer, const WDF_REQUEST_SEND_OPTIONS* options,
                               const char* api);

    virtual UsbDevicePort* port() = 0;

protected:
    // Turns a formatted request into a transfer, or null when the format does not fit the target.
    virtual std::shared_ptr<UsbTransfer> transferFor(FxRequest* request) = 0;
    // Writes what the transfer produced back into the request (an URB's fields), before its
    // completion routine runs.
    virtual void afterTransfer(FxRequest*, const UsbTransfer&) {}
    // Submits a transfer tracked as sent I/O; done runs at dispatch level after it ended. False,
    // with nothing sent, when the target is stopped (or, given a run, no longer in that run): the
    // check and the counting as sent I/O are one step, so a stop either refuses the transfer or
    // cancels it and waits for it.
    bool submitTracked(const std::shared_ptr<UsbTransfer>& transfer, Ticks timeout,
                       std::function<void(bool timedOut)> done, std::optional<std::uint32_t> run = std::nullopt);
    void onDelete() override;

private:
    struct Sent {
        std::shared_ptr<UsbTransfer> transfer;
        TimerId timeoutTimer = 0;
        bool timedOut = false;
        bool cancelled = false;  // by a stop, perhaps before the port had the transfer
    };
    void finished(const std::shared_ptr<Sent>& sent);
    bool started_ = true;
    std::uint32_t stops_ = 0;
    std::vector<std::shared_ptr<Sent>> sent_;
    std::size_t inFlight_ = 0;  // sent_.size(), guarded by the dispatcher lock for the waits
};

// The NTSTATUS with which the framework completes a request whose transfer ended so.
NTSTATUS statusOfTransfer(USBD_STATUS usbdStatus, bool timedOut);
// A send time-out in ticks (0: none) from send options.
Ticks sendTimeout(const WDF_REQUEST_SEND_OPTIONS* options);

}  // namespace platform::kernel::DETAIL
