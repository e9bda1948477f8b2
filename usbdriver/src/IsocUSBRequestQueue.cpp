/*
 * Builds and recycles a ring of isochronous USB requests for one pipe. init checks the sizes and
 * allocates the slot array and one zeroed data buffer. It then gives each slot three things: a
 * framework request whose context records the queue and slot index, a request block sized for the
 * packet count, and a memory descriptor list over the slot's slice. format lays out the packet
 * offsets and lengths and sets onRequestComplete. That routine finds the slot from the context and
 * hands it to the completion callback, or reformats the slot for reuse when no callback is set.
 * resize and every failure path go through release, which leaves requestCount at zero.
 */
#include "IsocUSBRequestQueue.h"

#include "Lib.h"

#include <cstring>

namespace QV::DRV {
namespace {

// The size reserved for an isochronous request block with n packet descriptors on 64-bit
// Windows: the block with its first descriptor, and room for n more.
ULONG requestBlockSizeFor(ULONG packets) { return ULONG(sizeof(_URB_ISOCH_TRANSFER) + sizeof(USBD_ISO_PACKET_DESCRIPTOR) * packets); }

}  // namespace

bool IsocUSBRequestQueue::init(ULONG requests, ULONG packetBytes, ULONG packets, WDFUSBDEVICE device,
                               WDFUSBPIPE usbPipe, ULONG flags) {
    // A queue that already has slots refuses a second init, so call release or resize first. Zero
    // counts, zero sizes and null handles are refused.
    if (requestCount != 0 || requests == 0 || packetBytes == 0 || packets == 0 || !device || !usbPipe) return false;
    // Every size in 64 bits: a slot's data and the whole buffer must fit the 32-bit lengths of
    // a request block and of a memory descriptor list.
    const ULONGLONG slotBytes = ULONGLONG(packetBytes) * packets;
    // Example: 8 packets of 1024 bytes over 4 requests give 8192 bytes a slot and 32768 in all.
    // kMaxPackets also caps the packet count.
    const ULONGLONG totalBytes = slotBytes * requests;
    if (packets > kMaxPackets || slotBytes > 0xFFFFFFFFull || totalBytes > 0xFFFFFFFFull) return false;
    // The settings are stored before any allocation, so a resize after a failed init still finds
    // them. requestCount stays 0 until both buffers exist.
    configuredCount = requests;
    packetSize = packetBytes;
    transferFlags = flags;
    usbDevice = device;
    pipe = usbPipe;

    auto* slots = static_cast<tIsocRequest*>(allocate(sizeof(tIsocRequest) * size_t(requests)));
    if (!slots) {
        report("QV::DRV::IsocUSBRequestQueue::init: failed to alloc m_arrRequests\n");
        return false;
    }
    // Zeroed slots let release skip the requests and MDLs not yet created when a later step fails.
    std::memset(slots, 0, sizeof(tIsocRequest) * size_t(requests));
    auto* data = static_cast<UCHAR*>(allocate(size_t(totalBytes)));
    if (!data) {
        report("QV::DRV::IsocUSBRequestQueue::init: failed to alloc m_pDataBuffer\n");
        DRV::release(slots);
        return false;
    }
    std::memset(data, 0, size_t(totalBytes));
    m_arrRequests = slots;
    m_pDataBuffer = data;
    // From here release walks all requestCount slots, so each failure in the loop below can call
    // it.
    requestCount = requests;
    packetSize = packetBytes;
    packetsPerRequest = packets;
    bytesPerRequest = ULONG(slotBytes);
    requestBlockSize = requestBlockSizeFor(packets);
    transferFlags = flags;
    usbDevice = device;
    pipe = usbPipe;
    issued = completed = 0;

    for (ULONG i = 0; i < requests; ++i) {
        tIsocRequest& slot = m_arrRequests[i];
        // Slot i's slice starts at i * bytesPerRequest. With 8192 bytes a slot, slot 2 starts at
        // byte 16384.
        slot.data = m_pDataBuffer + size_t(i) * bytesPerRequest;
        slot.bytes = bytesPerRequest;
        if (!NT_SUCCESS(createRequest(i, "QV::DRV::IsocUSBRequestQueue::init: ::WdfRequestCreate failed 0x%x\n",
                                      "QV::DRV::IsocUSBRequestQueue::init: ::WdfMemoryCreate failed 0x%x\n"))) {
            release();
            return false;
        }
        slot.mdl = IoAllocateMdl(slot.data, bytesPerRequest, FALSE, FALSE, nullptr);
        if (!slot.mdl) {
            report("QV::DRV::IsocUSBRequestQueue::init: ::IoAllocateMdl failed\n");
            release();
            return false;
        }
        // The buffer comes from non-paged pool through allocate, so the MDL is built in place with
        // no page locking.
        MmBuildMdlForNonPagedPool(slot.mdl);
        // formatRequest also clears busy, so each slot starts idle.
        if (!NT_SUCCESS(formatRequest(slot))) {
            release();
            return false;
        }
    }
    return true;
}

// A new framework request for the slot, with its context and a zeroed request block.
NTSTATUS IsocUSBRequestQueue::createRequest(ULONG index, const char* requestFailure, const char* memoryFailure) {
    tIsocRequest& slot = m_arrRequests[index];
    WDF_OBJECT_ATTRIBUTES attributes;
    // The context lets onRequestComplete find this queue and slot from the request alone.
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, IsocUSBRequestContext);
    WDFREQUEST request;
    NTSTATUS status = WdfRequestCreate(&attributes, WdfUsbTargetDeviceGetIoTarget(usbDevice), &request);
    if (!NT_SUCCESS(status)) {
        report(requestFailure, status);
        return status;
    }
    IsocUSBRequestContext* context = getIsocUSBRequestContext(request);
    context->queue = this;
    context->index = index;
    slot.request = request;
    WDF_OBJECT_ATTRIBUTES memoryAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&memoryAttributes);
    // Because it is parented to the request, the request block memory is deleted along with it,
    // both in release and in reuseRequest.
    memoryAttributes.ParentObject = request;
    PVOID block = nullptr;
    status = WdfMemoryCreate(&memoryAttributes, NonPagedPool, kPoolTag, requestBlockSize, &slot.requestBlockMemory,
                             &block);
    if (!NT_SUCCESS(status)) {
        report(memoryFailure, status);
        // Nulling slot.request keeps release from deleting this request a second time.
        WdfObjectDelete(request);
        slot.request = nullptr;
        return status;
    }
    std::memset(block, 0, requestBlockSize);
    slot.requestBlock = static_cast<PURB>(block);
    return STATUS_SUCCESS;
}

bool IsocUSBRequestQueue::resize(ULONG packets) {
    if (packets == 0) return false;
    // With the same packet count on a built queue, nothing is rebuilt.
    if (packets == packetsPerRequest && requestCount != 0) return true;
    // A failed resize leaves no slots; the next one still knows what to build.
    const ULONG requests = configuredCount, bytes = packetSize, flags = transferFlags;
    WDFUSBDEVICE device = usbDevice;
    WDFUSBPIPE usbPipe = pipe;
    // release keeps configuredCount, packetSize and the flags. A queue never built has
    // configuredCount 0, and init refuses it.
    release();
    return init(requests, bytes, packets, device, usbPipe, flags);
}

void IsocUSBRequestQueue::release() {
    if (m_arrRequests) {
        for (ULONG i = 0; i < requestCount; ++i) {
            tIsocRequest& slot = m_arrRequests[i];
            // The MDL is freed here, and deleting the request also frees its request block memory.
            // Afterwards issued and completed restart at 0.
            if (slot.mdl) IoFreeMdl(slot.mdl);
            if (slot.request) WdfObjectDelete(slot.request);
        }
        DRV::release(m_arrRequests);
    }
    DRV::release(m_pDataBuffer);
    m_arrRequests = nullptr;
    m_pDataBuffer = nullptr;
    requestCount = 0;
    issued = completed = 0;
}

NTSTATUS IsocUSBRequestQueue::format(tIsocRequest& slot, const tIsocRequest* model, ULONG a, ULONG b,
                                     const char* failure) {
    _URB_ISOCH_TRANSFER& urb = slot.urb();
    urb.Hdr.Length = USHORT(requestBlockSize);
    urb.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    urb.PipeHandle = WdfUsbTargetPipeWdmGetPipeHandle(pipe);
    urb.TransferFlags = transferFlags;
    urb.TransferBuffer = nullptr;
    urb.TransferBufferMDL = slot.mdl;
    urb.UrbLink = nullptr;
    urb.NumberOfPackets = packetsPerRequest;
    ULONG offset = 0;
    for (ULONG i = 0; i < packetsPerRequest; ++i) {
        ULONG length = packetSize;
        // With a model, each packet takes the model's length at the same index, or 0 past the
        // model's count. That length is scaled by a/b when the two differ and b is nonzero: a
        // 192-byte packet with a=6 and b=4 becomes 6*(192/4)=288 bytes. Without a model, every
        // packet is packetSize bytes.
        if (model) {
            const _URB_ISOCH_TRANSFER& m = model->urb();
            length = i < m.NumberOfPackets ? m.IsoPacket[i].Length : 0;
            if (b != 0 && a != b) length = a * (length / b);
        }
        // Packets lie back to back: each offset is the sum of the lengths before it, and the final
        // sum becomes TransferBufferLength.
        urb.IsoPacket[i].Offset = offset;
        urb.IsoPacket[i].Length = length;
        urb.IsoPacket[i].Status = USBD_STATUS(0xFFFFFFFF);
        offset += length;
    }
    urb.TransferBufferLength = offset;
    NTSTATUS status = WdfUsbTargetPipeFormatRequestForUrb(pipe, slot.request, slot.requestBlockMemory, nullptr);
    if (!NT_SUCCESS(status)) {
        report(failure, status);
        return status;
    }
    // The completion routine is set after every successful format, including each reuse.
    WdfRequestSetCompletionRoutine(slot.request, onRequestComplete, nullptr);
    return STATUS_SUCCESS;
}

NTSTATUS IsocUSBRequestQueue::formatRequest(tIsocRequest& slot) {
    NTSTATUS status =
        format(slot, nullptr, 0, 0, "QV::DRV::IsocUSBRequestQueue::formatRequest: ::WdfUsbTargetPipeFormatRequestForUrb failed 0x%x\n");
    // Only a successful format marks the slot idle. formatRequestWithLayout leaves busy as it was.
    if (NT_SUCCESS(status)) slot.busy = false;
    return status;
}

NTSTATUS IsocUSBRequestQueue::formatRequestWithLayout(tIsocRequest& slot, const tIsocRequest& model, ULONG a, ULONG b) {
    return format(slot, &model, a, b,
                  "QV::DRV::IsocUSBRequestQueue::formatRequestWithLayout: ::WdfUsbTargetPipeFormatRequestForUrb failed "
                  "0x%x\n");
}

NTSTATUS IsocUSBRequestQueue::reuseRequest(tIsocRequest& slot) {
    WDF_REQUEST_REUSE_PARAMS params;
    WDF_REQUEST_REUSE_PARAMS_INIT(&params, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    // Reuse resets the request, and on success it is formatted again with the default layout.
    if (NT_SUCCESS(WdfRequestReuse(slot.request, &params))) return formatRequest(slot);

    // When reuse fails, the request is replaced at the same index. The index is read from the
    // context before deletion. Deleting the request also frees its request block, so both pointers
    // are cleared, while the MDL and data slice stay.
    const ULONG index = getIsocUSBRequestContext(slot.request)->index;
    WdfObjectDelete(slot.request);
    slot.request = nullptr;
    slot.requestBlockMemory = nullptr;
    slot.requestBlock = nullptr;
    NTSTATUS status = createRequest(index, "QV::DRV::IsocUSBRequestQueue::reuseRequest: ::WdfRequestCreate failed 0x%x\n",
                                    "QV::DRV::IsocUSBRequestQueue::reuseRequest: ::WdfMemoryCreate failed 0x%x\n");
    if (!NT_SUCCESS(status)) return status;
    return formatRequest(slot);
}

// Counts the busy slots and returns that count. Only when no slot is busy are issued and completed
// reset, so take starts again at slot 0.
ULONG IsocUSBRequestQueue::resync() {
    ULONG busy = 0;
    for (ULONG i = 0; i < requestCount; ++i)
        if (m_arrRequests[i].busy) ++busy;
    if (busy) return busy;
    resetCounters();
    return 0;
}

void IsocUSBRequestQueue::onRequestComplete(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                                            WDFCONTEXT) {
    IsocUSBRequestContext* context = getIsocUSBRequestContext(request);
    // These checks drop completions of requests that no longer belong to a built slot, such as
    // ones from before a release or ones replaced in reuseRequest.
    if (!context || !context->queue) return;
    IsocUSBRequestQueue& queue = *context->queue;
    if (queue.requestCount == 0 || context->index >= queue.requestCount) return;
    tIsocRequest& slot = queue.m_arrRequests[context->index];
    if (slot.request != request) return;
    // Without a callback, the slot is reused at once with its default layout.
    if (queue.completionCallback)
        queue.completionCallback(slot, params, queue.callbackContext);
    else
        queue.reuseRequest(slot);
}

// Device reports lead with the owner name set by setOwner.
void IsocUSBRequestQueue::report(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    vreportAs(owner_, format, args);
    va_end(args);
}

}  // namespace QV::DRV
