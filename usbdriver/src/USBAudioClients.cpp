// The clients' side of the engine: user clients with their events and shared buffers, the
// kernel-streaming client, notifications, and the per-request work that decodes input into every
// active client and encodes their output.
#include "Lib.h"
#include "USBAudioDevice.h"
#include "LinkedList.h"
#include "USBAudioFormat.h"

#include <algorithm>
#include <cstring>

namespace QV::DRV {
namespace {

constexpr ULONG kKernelInFrames = 1920;
constexpr ULONG kKernelOutFrames = 5632;

// What a register or map request resolved in its sender's context, for its handler to take.
// Whatever the handler did not take (the request was refused or cancelled before) is released
// with the request.
struct tCallerResources {
    NTSTATUS eventStatus;
    PKEVENT notificationEvent;
    PKEVENT periodEvent;
    NTSTATUS bufferStatus;
    PMDL mdl;
    PVOID systemAddress;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tCallerResources, getCallerResources)

void releaseCallerResources(WDFOBJECT request) {
    tCallerResources* r = getCallerResources(request);
    if (!r) return;
    for (PKEVENT* event : {&r->notificationEvent, &r->periodEvent}) {
        if (*event) ObDereferenceObject(*event);
        *event = nullptr;
    }
    releaseLockedBuffer(r->mdl, r->systemAddress);
    r->mdl = nullptr;
    r->systemAddress = nullptr;
}

tCallerResources* allocateCallerResources(WDFREQUEST request) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tCallerResources);
    attributes.EvtCleanupCallback = releaseCallerResources;
    PVOID context = nullptr;
    if (!NT_SUCCESS(WdfObjectAllocateContext(request, &attributes, &context))) return nullptr;
    return static_cast<tCallerResources*>(context);
}

ULONG outputPrefill(ULONG rate) { return (rate * 2 + 500) / 1000; }  // about 2 ms of silence ready to play
ULONG inputPrefill(ULONG rate) { return (rate + 500) / 8000; }       // one micro-frame
ULONG userRingBase(ULONG rate) { return (rate * 4 + 500) / 1000; }

// How far a client's period counter is ahead of the driver's own count, modulo 2^32: the client
// writes its counter freely.
LONG periodsAhead(volatile LONG& counter, ULONG period) { return LONG(ULONG(ReadAcquire(&counter)) - period); }

// The mask bits of the first `channels` channels.
ULONG channelBits(ULONG channels) { return channels >= 32 ? ~0u : (1u << channels) - 1; }

bool from32Bit(WDFREQUEST request) { return WdfRequestIsFrom32BitProcess(request) != FALSE; }

HANDLE userHandle(const UCHAR* record, ULONG index, bool is32Bit) {
    if (is32Bit) {
        LONG value;
        std::memcpy(&value, record + 4 * index, sizeof value);
        return reinterpret_cast<HANDLE>(LONG_PTR(value));  // handles of 32-bit processes widen with their sign
    }
    ULONGLONG value;
    std::memcpy(&value, record + 8 * index, sizeof value);
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

// ---- the sender's context

void USBAudioDevice::ioInCallerContext(WDFREQUEST request) {
    WDF_REQUEST_PARAMETERS p;
    WDF_REQUEST_PARAMETERS_INIT(&p);
    WdfRequestGetParameters(request, &p);
    const size_t inputLength = p.Parameters.DeviceIoControl.InputBufferLength;
    const bool is32Bit = from32Bit(request);
    const ULONG code = p.Type == WdfRequestTypeDeviceControl ? p.Parameters.DeviceIoControl.IoControlCode : 0;
    PVOID input = nullptr;
    if (code == IOCTL_AUDIO_REGISTER_CLIENT && inputLength == (is32Bit ? 8u : 16u) &&
        NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, inputLength, &input, nullptr))) {
        if (tCallerResources* r = allocateCallerResources(request)) {
            const KPROCESSOR_MODE mode = WdfRequestGetRequestorMode(request);
            PVOID objects[2] = {};
            NTSTATUS status = STATUS_SUCCESS;
            for (ULONG i = 0; i < 2 && NT_SUCCESS(status); ++i)
                status = ObReferenceObjectByHandle(userHandle(static_cast<UCHAR*>(input), i, is32Bit), EVENT_ALL_ACCESS,
                                                   *ExEventObjectType, mode, &objects[i], nullptr);
            if (NT_SUCCESS(status)) {
                r->notificationEvent = static_cast<PKEVENT>(objects[0]);
                r->periodEvent = static_cast<PKEVENT>(objects[1]);
            } else if (objects[0]) {
                ObDereferenceObject(objects[0]);
            }
            // A shortage where the events are taken is no fault of the caller's handles.
            r->eventStatus = NT_SUCCESS(status) || status == STATUS_INSUFFICIENT_RESOURCES ? status : STATUS_INVALID_HANDLE;
        }
    } else if (code == IOCTL_AUDIO_MAP_BUFFER && inputLength == (is32Bit ? 8u : 12u) &&
               NT_SUCCESS(WdfRequestRetrieveInputBuffer(request, inputLength, &input, nullptr))) {
        ULONG size;
        std::memcpy(&size, input, sizeof size);
        ULONGLONG address = 0;
        std::memcpy(&address, static_cast<UCHAR*>(input) + 4, is32Bit ? 4 : 8);
        // Only a buffer of the size the settings ask for is worth locking; the handler checks
        // the size again against the settings it runs with.
        const tStreamingSettings s = settingsSnapshot();
        const ULONGLONG expected = SharedAudioBuffer::sizeFor(s.bufferFrames, s.inputChannels, s.outputChannels);
        tCallerResources* r = size == expected ? allocateCallerResources(request) : nullptr;
        if (r) {
            r->bufferStatus = STATUS_INVALID_PARAMETER;
            PMDL mdl = address && size ? IoAllocateMdl(reinterpret_cast<PVOID>(address), size, FALSE, FALSE, nullptr) : nullptr;
            bool locked = false;
            if (mdl) {
                __try {
                    MmProbeAndLockPages(mdl, WdfRequestGetRequestorMode(request), IoWriteAccess);
                    locked = true;
                } __except (EXCEPTION_EXECUTE_HANDLER) {
                    report("QV::DRV::USBAudioDevice::ioctlMapBuffer: MmProbeAndLockPages() failed with status %X (%s)!\n",
                           GetExceptionCode(), getStatusName(GetExceptionCode()));
                    if (GetExceptionCode() == STATUS_INSUFFICIENT_RESOURCES) r->bufferStatus = STATUS_INSUFFICIENT_RESOURCES;
                }
            }
            PVOID system = locked ? MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority)
                                  : nullptr;
            if (system) {
                r->mdl = mdl;
                r->systemAddress = system;
                r->bufferStatus = STATUS_SUCCESS;
            } else if (mdl) {
                if (locked) MmUnlockPages(mdl);
                IoFreeMdl(mdl);
            }
        }
    }
    Device::ioInCallerContext(request);
}

// ---- the client list (under clientsLock)

KSClient* USBAudioDevice::findUserClient(WDFFILEOBJECT fileObject) const {
    for (KSClient* c = clientHead; c; c = c->next)
        if (c->isUser() && c->fileObject == fileObject) return c;
    return nullptr;
}

KSClient* USBAudioDevice::findKernelClient() const {
    for (KSClient* c = clientHead; c; c = c->next)
        if (c->type == KernelClient) return c;
    return nullptr;
}

using Clients = LinkedList<KSClient, &KSClient::prev, &KSClient::next>;

void USBAudioDevice::appendClient(KSClient* client) {
    Clients::append(clientHead, clientTail, client);
    ++clientCount;
}

void USBAudioDevice::unlinkClient(KSClient* client) {
    Clients::unlink(clientHead, clientTail, client);
    --clientCount;
}

bool USBAudioDevice::hasActiveClients() { return activeClients != 0; }

void USBAudioDevice::deactivateUserClients() {
    for (KSClient* c = clientHead; c; c = c->next)
        if (c->isUser() && c->active) {
            c->active = 0;
            --activeClients;
        }
}

bool USBAudioDevice::resetActiveClientBuffers() {
    bool any = false;
    for (KSClient* c = clientHead; c; c = c->next)
        if (c->active) {
            resetClientBuffers(*c, eClientStart::Restarted);
            any = true;
        }
    return any;
}

void USBAudioDevice::resetClientBuffers(KSClient& client, eClientStart start) {
    const ULONG r = settings.sampleRate;
    // The mix holds the frame the last request began: the client's silence is one frame less.
    ULONG silence = outputPrefill(r) - USBAudioFormat::framesCarried(settings.format);
    if (client.isUser() && client.sharedBuffer.buffer) {
        // The driver writes the input channels the client's mask asks for and nothing else. They
        // start silent in every slot: the first input period is delivered after one frame, and
        // nothing of an earlier round reaches the client.
        const tSharedBufferMapping& sb = client.sharedBuffer;
        const ULONG mask = sb.buffer->inputChannelMask;
        for (ULONG p = 0; p < SharedAudioBuffer::kPeriods; ++p)
            for (ULONG k = 0; k < sb.inputChannels && k < 32; ++k)
                if (mask & (1u << k)) std::memset(sb.inputBlock(p, k), 0, sizeof(LONG) * size_t(sb.bufferFrames));
        // Period 1 is the client's: written before its map, it is played as written. So it is
        // after a restart that came before the engine took it (a device error while it started):
        // the client cannot tell that restart from its map, and the slot holds what it wrote. A
        // client whose engine starts again under a stream that had begun cannot have written it,
        // and the slot holds an earlier round: the period plays as silence and the driver's count
        // goes on from 2.
        const bool periodOneWaits = start == eClientStart::Mapped || client.outPeriod == 1;
        client.outPeriod = periodOneWaits ? 1 : 2;
        if (!periodOneWaits) silence += sb.bufferFrames;
        // The output slots of an earlier round are silenced too: a slot played as it is (the
        // client late after the restart) plays silence, never a period from before the restart.
        if (!periodOneWaits)
            for (ULONG p = 0; p < SharedAudioBuffer::kPeriods; ++p)
                for (ULONG k = 0; k < sb.outputChannels && k < 32; ++k)
                    std::memset(sb.outputBlock(p, k), 0, sizeof(LONG) * size_t(sb.bufferFrames));
        client.counterLeft = 1;
        client.behind = 0;
        client.inFill = sb.bufferFrames - 1;
        InterlockedExchange(&sb.buffer->inputPeriodCounter, 1);
        InterlockedExchange(&sb.buffer->outputPeriodCounter, 1);
    }
    client.outBuffer.clear(silence);
    client.inBuffer.clear(inputPrefill(r));
}

void USBAudioDevice::destroyAllClients() {
    WdfSpinLockAcquire(clientsLock);
    // User clients learn that their device went: their next request fails.
    postUserNotification(eClientNotification::FormatChanged);
    KSClient* list = clientHead;
    clientHead = clientTail = nullptr;
    clientCount = activeClients = 0;
    WdfSpinLockRelease(clientsLock);
    while (list) {
        KSClient* next = list->next;
        list->destroy();
        list = next;
    }
}

// ---- user clients

void USBAudioDevice::ioctlRegisterClient(WDFREQUEST request, size_t inputLength) {
    if (inputLength != (from32Bit(request) ? 8u : 16u)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, inputLength, &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    if (!file) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);

    WdfSpinLockAcquire(clientsLock);
    const bool registered = findUserClient(file) != nullptr;
    WdfSpinLockRelease(clientsLock);
    if (registered) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);

    KSClient* client = create<KSClient>();
    if (!client) {
        report("QV::DRV::USBAudioDevice::ioctlRegisterClient: out of memory!\n");
        return WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
    }
    client->type = UserClient;
    client->fileObject = file;
    tCallerResources* r = getCallerResources(request);
    if (!r || !NT_SUCCESS(r->eventStatus) || !r->notificationEvent) {
        client->destroy();
        const bool shortage = !r || r->eventStatus == STATUS_INSUFFICIENT_RESOURCES;
        return WdfRequestComplete(request, shortage ? STATUS_INSUFFICIENT_RESOURCES : STATUS_INVALID_HANDLE);
    }
    client->notificationEvent = r->notificationEvent;
    client->periodEvent = r->periodEvent;
    r->notificationEvent = r->periodEvent = nullptr;

    // The look-up and the append are one step: of two registrations on one handle, one wins.
    WdfSpinLockAcquire(clientsLock);
    const bool raced = findUserClient(file) != nullptr;
    if (!raced) appendClient(client);
    WdfSpinLockRelease(clientsLock);
    if (raced) {
        client->destroy();
        return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::unregisterUserClient(WDFFILEOBJECT fileObject) {
    removeAudioClient([&] { return findUserClient(fileObject); });
}

// The engine stops with the last client that streams, as at an unmap: a client registered beside
// it that has not mapped (yet) keeps nothing running.
void USBAudioDevice::removeAudioClient(const std::function<KSClient*()>& find) {
    acquireSettingsLock();
    WdfSpinLockAcquire(clientsLock);
    KSClient* client = find();
    bool wasActive = false;
    if (client) {
        wasActive = client->active != 0;
        if (wasActive) {
            client->active = 0;
            --activeClients;
        }
        unlinkClient(client);
    }
    const bool none = activeClients == 0;
    WdfSpinLockRelease(clientsLock);
    if (client) {
        if (none && wasActive && streaming()) stopAudioStreaming(false);
        client->destroy();
    }
    releaseSettingsLock();
}

void USBAudioDevice::ioctlMapBuffer(WDFREQUEST request, size_t inputLength) {
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    if (!file || inputLength != (from32Bit(request) ? 8u : 12u))
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, inputLength, &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    ULONG size;
    std::memcpy(&size, input, sizeof size);

    acquireSettingsLock();
    const tStreamingSettings s = settingsSnapshot();
    status = STATUS_INVALID_PARAMETER;
    if (size == SharedAudioBuffer::sizeFor(s.bufferFrames, s.inputChannels, s.outputChannels)) {
        WdfSpinLockAcquire(clientsLock);
        KSClient* client = findUserClient(file);
        if (client && client->active) {
            client->active = 0;
            --activeClients;
        }
        WdfSpinLockRelease(clientsLock);
        status = client ? mapSharedBuffer(request, *client, s, size) : STATUS_INVALID_DEVICE_STATE;
        if (NT_SUCCESS(status)) {
            WdfSpinLockAcquire(clientsLock);
            resetClientBuffers(*client, eClientStart::Mapped);
            client->active = 1;
            ++activeClients;
            WdfSpinLockRelease(clientsLock);
            if (streamingState() == Stopped) status = startAudioStreaming();
            // A client told that its start failed is not streaming: a map request starts again.
            if (!NT_SUCCESS(status)) {
                WdfSpinLockAcquire(clientsLock);
                if (client->active) {
                    client->active = 0;
                    --activeClients;
                }
                WdfSpinLockRelease(clientsLock);
            }
        }
        // A refused map ends the client's stream: when it was the last one, the engine stops
        // with it, as at an unmap.
        if (!NT_SUCCESS(status) && streaming()) {
            WdfSpinLockAcquire(clientsLock);
            const bool none = activeClients == 0;
            WdfSpinLockRelease(clientsLock);
            if (none) stopAudioStreaming(false);
        }
    }
    WdfRequestComplete(request, status);
    releaseSettingsLock();
}

// The client is inactive here, so no completion touches its buffer or rings.
NTSTATUS USBAudioDevice::mapSharedBuffer(WDFREQUEST request, KSClient& client, const tStreamingSettings& s, ULONG size) {
    client.releaseSharedBuffer();
    tCallerResources* r = getCallerResources(request);
    if (r && r->bufferStatus == STATUS_INSUFFICIENT_RESOURCES) return STATUS_INSUFFICIENT_RESOURCES;
    if (!r || !NT_SUCCESS(r->bufferStatus) || !r->mdl || MmGetMdlByteCount(r->mdl) != size) return STATUS_INVALID_PARAMETER;
    const tSharedBufferMapping mapping = {static_cast<SharedAudioBuffer*>(r->systemAddress), s.bufferFrames,
                                          s.inputChannels, s.outputChannels};
    client.attachSharedBuffer(r->mdl, mapping);
    r->mdl = nullptr;
    r->systemAddress = nullptr;

    // A mask that asks for a channel the device lacks is a layout the client got wrong.
    const SharedAudioBuffer& header = *mapping.buffer;
    if (header.size != size || header.bufferFrames != mapping.bufferFrames || header.inputChannels != mapping.inputChannels ||
        header.outputChannels != mapping.outputChannels || header.reserved0 != 0 || header.reserved1 != 0 ||
        (header.inputChannelMask & ~channelBits(mapping.inputChannels)) != 0 ||
        (header.outputChannelMask & ~channelBits(mapping.outputChannels)) != 0)
        return STATUS_INVALID_PARAMETER;

    const ULONG rate = s.sampleRate, frames = mapping.bufferFrames, channels = s.outputChannels;
    // The output ring holds, beside a request and the two periods an underrun takes, the four
    // periods a client back from a late spell writes at once, before the driver takes its lead back.
    if (!client.inBuffer.init(channels, userRingBase(rate) + 2 * frames) ||
        !client.outBuffer.init(channels, userRingBase(rate) + 8 * frames))
        return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

void USBAudioDevice::ioctlUnmapBuffer(WDFREQUEST request) {
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    if (!file) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    acquireSettingsLock();
    WdfSpinLockAcquire(clientsLock);
    KSClient* client = findUserClient(file);
    if (client && client->active) {
        client->active = 0;
        --activeClients;
    }
    const bool none = activeClients == 0;
    WdfSpinLockRelease(clientsLock);
    if (client) client->releaseSharedBuffer();
    if (none && streaming()) stopAudioStreaming(false);
    releaseSettingsLock();
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::ioctlReadNotification(WDFREQUEST request, size_t outputLength) {
    WDFFILEOBJECT file = WdfRequestGetFileObject(request);
    if (!file) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    if (outputLength < sizeof(ULONG)) return WdfRequestComplete(request, STATUS_BUFFER_TOO_SMALL);
    PVOID output;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(ULONG), &output, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    WdfSpinLockAcquire(clientsLock);
    KSClient* client = findUserClient(file);
    const ULONG value = client ? ULONG(InterlockedExchange(&client->notification, 0)) : 0;
    WdfSpinLockRelease(clientsLock);
    std::memcpy(output, &value, sizeof value);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof value);
}

// ---- notifications

void USBAudioDevice::postUserNotification(eClientNotification code) {
    const LONG value = LONG(code);
    for (KSClient* c = clientHead; c; c = c->next) {
        if (!c->isUser()) continue;
        const LONG pending = c->notification;
        InterlockedExchange(&c->notification, pending != 0 && pending != value ? LONG(eClientNotification::FormatChanged) : value);
        // Set in the walk, while the lock keeps the client's event referenced.
        if (c->notificationEvent) KeSetEvent(c->notificationEvent, 1, FALSE);
    }
}

void USBAudioDevice::notifyClients(eClientNotification code) {
    WdfSpinLockAcquire(clientsLock);
    postUserNotification(code);
    const KSClient* kernel = findKernelClient();
    const bool kernelActive = kernel && kernel->active;
    WdfSpinLockRelease(clientsLock);
    if (kernelActive && streamingState() == Stopped) startAudioStreaming();
}

// ---- the kernel-streaming client

// Under clientsLock: a stopped engine takes the kernel client's rate; user clients mapped for
// the old settings leave the active set.
bool USBAudioDevice::adoptKernelClientRate(ULONG sampleRate) {
    if (streamingState() != Stopped || !tStreamingSettings::validRate(sampleRate)) return false;
    tStreamingSettings changed = settings;
    changed.sampleRate = sampleRate;
    if (changed.presetIndex != -1) applyBufferSizePreset(changed, changed.presetIndex, sampleRate, changed.usbBufferMs);
    fitProcessBufferToUsbBuffer(changed, sampleRate);
    if (changed.sampleRate == settings.sampleRate && changed.bufferFrames == settings.bufferFrames) return false;
    settings = changed;
    deactivateUserClients();
    postUserNotification(eClientNotification::FormatChanged);
    return true;
}

// The kernel client leaves (a rate of 0); the engine stops with it when no other client streams.
void USBAudioDevice::unregisterKSClient() {
    removeAudioClient([&] { return findKernelClient(); });
}

NTSTATUS USBAudioDevice::registerKSClient(ULONG sampleRate) {
    if (!sampleRate) {
        unregisterKSClient();
        return STATUS_SUCCESS;
    }
    WdfSpinLockAcquire(clientsLock);
    KSClient* existing = findKernelClient();
    if (existing) {
        if (!existing->active) {
            existing->active = 1;
            ++activeClients;
            adoptKernelClientRate(sampleRate);
        }
        WdfSpinLockRelease(clientsLock);
        return STATUS_SUCCESS;
    }
    WdfSpinLockRelease(clientsLock);

    KSClient* client = create<KSClient>();
    if (!client) {
        report("QV::DRV::USBAudioDevice::registerKSClient: out of memory!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    client->type = KernelClient;
    const ULONG channels = settingsSnapshot().outputChannels;
    if (!client->inBuffer.init(channels, kKernelInFrames)) {
        report("QV::DRV::USBAudioDevice::registerKSClient: KSClient::inBuffer.init() failed!\n");
        client->destroy();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!client->outBuffer.init(channels, kKernelOutFrames)) {
        report("QV::DRV::USBAudioDevice::registerKSClient: KSClient::outBuffer.init() failed!\n");
        client->destroy();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    client->active = 1;
    WdfSpinLockAcquire(clientsLock);
    if (findKernelClient()) {  // another registration came first
        WdfSpinLockRelease(clientsLock);
        client->destroy();
        return registerKSClient(sampleRate);
    }
    adoptKernelClientRate(sampleRate);
    resetClientBuffers(*client, eClientStart::Mapped);
    appendClient(client);
    ++activeClients;
    const bool stopped = streamingState() == Stopped;
    WdfSpinLockRelease(clientsLock);
    if (stopped) startAudioStreaming();
    return STATUS_SUCCESS;
}

// ---- per request

bool USBAudioDevice::takesPart(const KSClient& client) const {
    if (!client.active) return false;
    if (!client.isUser()) return true;
    // A buffer mapped for other settings is never walked with the new ones.
    const tSharedBufferMapping& sb = client.sharedBuffer;
    return sb.buffer && sb.bufferFrames == settings.bufferFrames && sb.inputChannels == settings.inputChannels &&
           sb.outputChannels == settings.outputChannels;
}

// The client's written periods into its ring. When the ring cannot fill the request, the client
// is late: the driver counts one underrun for that request, moves the client's counter on by
// two and takes the next two period slots as they are, so that the counter keeps the period rate
// while the client is away (a client stopped for n periods counts about n / 2 underruns). The
// steps are bounded whatever the client wrote into its counter; a counter far off is taken back
// into step. A period the ring has no room for (a counter run far ahead) is dropped; the request
// counts it as one underrun, the client's timing being the cause.
void USBAudioDevice::pullOutputPeriods(KSClient& client, ULONG frames) {
    SharedAudioBuffer* sb = client.sharedBuffer.buffer;
    const ULONG periodFrames = client.sharedBuffer.bufferFrames;
    const ULONG bound = SharedAudioBuffer::kPeriods + frames / periodFrames + 1;
    bool dropped = false;
    auto take = [&] {
        for (ULONG copied = 0; periodsAhead(sb->outputPeriodCounter, client.outPeriod) >= 0; ++copied) {
            if (copied == bound) {
                client.outPeriod = ULONG(ReadAcquire(&sb->outputPeriodCounter)) + 1;
                return;
            }
            if (!client.outBuffer.copyFromOutput(client.sharedBuffer, client.outPeriod)) dropped = true;
            ++client.outPeriod;
        }
    };
    take();
    if (client.outBuffer.available() > frames) {
        keepInStep(client, frames);
    } else {
        InterlockedIncrement(&bufferUnderruns);
        for (ULONG pass = 0; periodsAhead(sb->outputPeriodCounter, client.outPeriod) <= 0; ++pass) {
            if (pass == bound) {
                InterlockedExchange(&sb->outputPeriodCounter, LONG(client.outPeriod + 1));
                break;
            }
            InterlockedIncrement(&sb->outputPeriodCounter);
        }
        take();
        client.behind = 0;
        client.counterLeft = ULONG(ReadAcquire(&sb->outputPeriodCounter));
        dropped = false;  // counted with the underrun
    }
    if (dropped) InterlockedIncrement(&bufferUnderruns);
}

// The client answers input period n with output period n when its counter, once it has answered,
// equals the input counter: its loop is then the reported one. An underrun moves the counter on
// by the periods played in the client's place, so a client back on time is off by as many:
// - ahead (it answered the periods it missed too, numbered after those played for it): its
//   periods play later than reported. The lead is taken back: as many periods leave the front of
//   its ring (the stale ones played in its place come first) and the numbering goes back by as
//   many, as far as the ring still fills this request; the rest at the next requests.
// - behind (it was more than four periods late and answered only the latest: the driver had
//   played fewer periods for it than it skipped): its periods play earlier than reported. When
//   it is behind at two requests it has written before, it is not merely answering late: the
//   periods it skipped are played as the slots hold them and its counter moves on by as many.
// A counter far off is left to the bounded steps above.
void USBAudioDevice::keepInStep(KSClient& client, ULONG frames) {
    SharedAudioBuffer* sb = client.sharedBuffer.buffer;
    const ULONG written = ULONG(ReadAcquire(&sb->outputPeriodCounter));
    const LONG lead = LONG(written - ULONG(ReadAcquire(&sb->inputPeriodCounter)));
    const ULONG periodFrames = client.sharedBuffer.bufferFrames;
    const ULONG most = SharedAudioBuffer::kPeriods + frames / periodFrames + 1;
    if (written != client.counterLeft) {
        if (lead > 0 && ULONG(lead) <= most) {
            const ULONG spare = (client.outBuffer.available() - frames - 1) / periodFrames;
            const ULONG back = std::min(ULONG(lead), spare);
            client.outBuffer.advanceRead(back * periodFrames);
            InterlockedExchangeAdd(&sb->outputPeriodCounter, -LONG(back));
            client.outPeriod -= back;
        } else if (lead < 0 && ULONG(-lead) <= most && client.behind) {
            // The ring is short of the skipped periods: they play as their slots hold them.
            InterlockedExchangeAdd(&sb->outputPeriodCounter, -lead);
            for (LONG k = 0; k < -lead; ++k, ++client.outPeriod)
                client.outBuffer.copyFromOutput(client.sharedBuffer, client.outPeriod);
        }
        client.behind = periodsAhead(sb->outputPeriodCounter, ULONG(ReadAcquire(&sb->inputPeriodCounter))) < 0 ? 1 : 0;
    }
    client.counterLeft = ULONG(ReadAcquire(&sb->outputPeriodCounter));
}

// Decoded input into the client's input periods; each completed period advances the client's
// counter and wakes it.
void USBAudioDevice::deliverInputPeriods(KSClient& client) {
    const tSharedBufferMapping& sb = client.sharedBuffer;
    const ULONG periodFrames = sb.bufferFrames;
    AudioBuffer& ring = client.inBuffer;
    const ULONG channels = std::min(ring.channels, sb.inputChannels);
    for (;;) {
        const ULONG n = std::min(ring.available(), periodFrames - client.inFill);
        if (n) {
            const ULONG period = ULONG(ReadAcquire(&sb.buffer->inputPeriodCounter)) + 1;
            const ULONG mask = sb.buffer->inputChannelMask;
            const ULONG head = std::min(n, ring.capacity - ring.read);
            for (ULONG k = 0; k < channels; ++k) {
                if (!(mask & (1u << k))) continue;
                LONG* to = sb.inputBlock(period, k) + client.inFill;
                std::memcpy(to, ring.channel[k] + ring.read, sizeof(LONG) * head);
                if (n > head) std::memcpy(to + head, ring.channel[k], sizeof(LONG) * (n - head));
            }
            client.inFill += n;
            ring.advanceRead(n);
        }
        if (client.inFill < periodFrames) return;
        client.inFill -= periodFrames;
        InterlockedIncrement(&sb.buffer->inputPeriodCounter);
        KeSetEvent(client.periodEvent, 8, FALSE);
    }
}

bool USBAudioDevice::processClients(tIsocRequest& out, ULONG frames, tIsocRequest* in) {
    ULONG processed = 0;
    WdfSpinLockAcquire(clientsLock);
    const ULONG format = settings.format, channels = settings.outputChannels;
    if (streaming() && activeClients) {
        // Mixed over the clients that take part, so that the last of them publishes the mix.
        ULONG taking = 0;
        for (const KSClient* c = clientHead; c; c = c->next) taking += takesPart(*c) ? 1 : 0;
        // The input is decoded once; every client gets its copy. The ring runs on from request to
        // request: a frame that one request begins, the next completes.
        if (in && taking) {
            inputBuffer.advanceRead(inputBuffer.available());
            if (!USBAudioFormat::decode(format, channels, *in, inputBuffer)) {
                WdfSpinLockRelease(clientsLock);
                return false;
            }
        }
        for (KSClient* c = clientHead; c; c = c->next) {
            if (!takesPart(*c)) continue;
            if (in && !c->inBuffer.appendFrom(inputBuffer)) {
                report("QV::DRV::USBAudioDevice::processClients: sample buffer overrun! (frame %d)\n", in->urb().StartFrame);
                WdfSpinLockRelease(clientsLock);
                return false;
            }
            if (frames == 0) continue;
            if (c->isUser())
                pullOutputPeriods(*c, frames);
            else
                processKSClient(c->inBuffer, c->outBuffer, settings.sampleRate, frames);
            // One client or several, the request is encoded from the mix: the frame that the last
            // request began stays there, whoever joins or leaves, so that no one's stream moves.
            mixBuffer.mix(c->outBuffer, frames, processed, taking);
            if (++processed == taking && !USBAudioFormat::encode(format, channels, out, mixBuffer)) {
                USBAudioFormat::writeSilence(format, channels, out);
                InterlockedIncrement(&outputUSBErrors);
            }
            if (c->isUser()) deliverInputPeriods(*c);
        }
    }
    if (!processed) {
        USBAudioFormat::writeSilence(format, channels, out);
        // Silence that no client took part in finishes the frame begun and begins a silent one,
        // which the next mix finishes; a request that carries no frames changes nothing.
        if (frames) mixBuffer.clear(USBAudioFormat::framesCarried(format));
    }
    WdfSpinLockRelease(clientsLock);
    return true;
}

}  // namespace QV::DRV
