#pragma once
// A fixed ring of preallocated isochronous requests for one pipe: each slot has its framework
// request, its request block, its memory descriptor list and its slice of one data buffer from
// set-up until release, so that nothing is allocated while streaming.
#include <wdf.h>
#include <wdfusb.h>

namespace QV::DRV {

class IsocUSBRequestQueue;

struct tIsocRequest {
    WDFREQUEST request;
    WDFMEMORY requestBlockMemory;
    PURB requestBlock;
    PMDL mdl;
    UCHAR* data;
    bool busy;
    ULONG bytes;  // the size of the slot's slice of the data buffer

    _URB_ISOCH_TRANSFER& urb() const { return requestBlock->UrbIsochronousTransfer; }
};

struct IsocUSBRequestContext {
    IsocUSBRequestQueue* queue;
    ULONG index;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(IsocUSBRequestContext, getIsocUSBRequestContext)

class IsocUSBRequestQueue {
public:
    using tCompletion = void (*)(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context);

    IsocUSBRequestQueue() = default;
    ~IsocUSBRequestQueue() { release(); }
    IsocUSBRequestQueue(const IsocUSBRequestQueue&) = delete;
    IsocUSBRequestQueue& operator=(const IsocUSBRequestQueue&) = delete;

    static constexpr ULONG kMaxPackets = 1024;
    static constexpr ULONG kTransferIn = USBD_TRANSFER_DIRECTION_IN;
    static constexpr ULONG kTransferOut = USBD_TRANSFER_DIRECTION_OUT;
    static constexpr ULONG kTransferInAsap = USBD_TRANSFER_DIRECTION_IN | USBD_START_ISO_TRANSFER_ASAP;

    void setCompletion(tCompletion callback, PVOID context) {
        completionCallback = callback;
        callbackContext = context;
    }

    bool init(ULONG requests, ULONG packetBytes, ULONG packets, WDFUSBDEVICE device, WDFUSBPIPE usbPipe,
              ULONG flags);
    bool resize(ULONG packets);
    void release();
    NTSTATUS formatRequest(tIsocRequest& slot);
    NTSTATUS formatRequestWithLayout(tIsocRequest& slot, const tIsocRequest& model, ULONG a, ULONG b);
    NTSTATUS reuseRequest(tIsocRequest& slot);
    ULONG resync();
    static void onRequestComplete(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_COMPLETION_PARAMS params,
                                  WDFCONTEXT context);

    // The slot of the next request to send: the old issued value modulo the number of slots.
    tIsocRequest& take() { return m_arrRequests[ULONG(InterlockedIncrement(&issued) - 1) % requestCount]; }
    tIsocRequest& slot(ULONG i) { return m_arrRequests[i]; }
    ULONG indexOf(const tIsocRequest& slot) const { return ULONG(&slot - m_arrRequests); }
    bool outstanding() const { return issued != completed; }
    void resetCounters() { InterlockedExchange(&issued, 0), InterlockedExchange(&completed, 0); }
    void giveBack() { InterlockedIncrement(&completed); }

    ULONG requestCount = 0;
    ULONG configuredCount = 0;  // the slots asked for at the last init, kept by a failed one
    ULONG packetSize = 0;
    ULONG packetsPerRequest = 0;
    ULONG bytesPerRequest = 0;
    ULONG requestBlockSize = 0;
    ULONG transferFlags = 0;
    volatile LONG issued = 0;
    volatile LONG completed = 0;
    WDFUSBPIPE pipe = nullptr;
    WDFUSBDEVICE usbDevice = nullptr;
    tIsocRequest* m_arrRequests = nullptr;
    UCHAR* m_pDataBuffer = nullptr;
    tCompletion completionCallback = nullptr;
    PVOID callbackContext = nullptr;

    // Its reports name the device it belongs to.
    void setOwner(const char* name) { owner_ = name; }

private:
    void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    const char* owner_ = nullptr;
    NTSTATUS createRequest(ULONG index, const char* requestFailure, const char* memoryFailure);
    NTSTATUS format(tIsocRequest& slot, const tIsocRequest* model, ULONG a, ULONG b, const char* report);
};

}  // namespace QV::DRV
