// The audio engine's set-up, start and stop, panic recovery, counters and power callbacks.
#include "USBAudioDevice.h"

#include "Lib.h"
#include "USBAudioFormat.h"

#include <utility>

namespace QV::DRV {
namespace {

// With the 40 us step, each queue is waited on for at most 20 × 40 us = 800 us, so
// waitForPendingRequests blocks for at most about 1.6 ms over its two queues.
constexpr ULONG kWaitRounds = 20;
// A negative interval is relative to now, in 100 ns units: -400 × 100 ns gives the step.
constexpr LONGLONG kWaitStep = -400;  // 40 us
constexpr ULONG kDefaultPreset = 5;
// Used only when the pipe reports a maximum packet size of 0.
constexpr ULONG kFallbackPacketSize = 1024;

// The engine pointer stored in the timer's context; it reads as null once forgetPanicRecovery has
// cleared it, and the dispatcher then does nothing.
USBAudioDevice* engineOf(WDFOBJECT object) { return getUSBAudioDevicePtr(object)->device; }

}  // namespace

USBAudioDevice::USBAudioDevice() {
    // A signaled synchronization event serves as a passive-level lock: the first wait takes it,
    // and setting it gives it back to one waiter.
    KeInitializeEvent(&settingsLock_, SynchronizationEvent, TRUE);
    // Each queue reports completions through a captureless lambda that receives the engine as its
    // context; a null context drops the completion instead of calling into no engine.
    audioIn.requests.setCompletion(
        [](tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context) {
            if (context) static_cast<USBAudioDevice*>(context)->onUSBAudioReceived(slot, params);
        },
        this);
    audioOut.requests.setCompletion(
        [](tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context) {
            if (context) static_cast<USBAudioDevice*>(context)->onUSBAudioSent(slot, params);
        },
        this);
    audioFB.requests.setCompletion(
        [](tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params, PVOID context) {
            if (context) static_cast<USBAudioDevice*>(context)->onUSBAudioFeedback(slot, params);
        },
        this);
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB}) p->requests.setOwner(name());
}

// The framework device must exist before anything here is parented to it, so the base init runs
// first and any failure returns before locks, timer or work item exist.
NTSTATUS USBAudioDevice::init(PWDFDEVICE_INIT deviceInit) {
    NTSTATUS status = USBDevice::init(deviceInit);
    if (!NT_SUCCESS(status)) return status;
    WDF_OBJECT_ATTRIBUTES lockAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&lockAttributes);
    // Parented to the device, the locks are deleted with it rather than with the engine.
    lockAttributes.ParentObject = device_;
    for (WDFSPINLOCK* lock : {&clientsLock, &streamLock, &recoveryLock_}) {
        status = WdfSpinLockCreate(&lockAttributes, lock);
        if (!NT_SUCCESS(status)) {
            report("QV::DRV::USBAudioDevice::init: WdfSpinLockCreate() failed with status %X (%s)!\n", status,
                   getStatusName(status));
            return status;
        }
    }
    WDF_TIMER_CONFIG config;
    // One-shot timer (period 0): every tick that wants another must call armPanicTimer again, and
    // automatic serialization keeps its callback from running alongside the device's other
    // serialized callbacks.
    WDF_TIMER_CONFIG_INIT(&config, DispatchUSBAudioPanicRecoveryTimer);
    config.Period = 0;
    config.AutomaticSerialization = TRUE;
    config.TolerableDelay = 10;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tUSBAudioDevicePtr);
    attributes.ParentObject = device_;
    status = WdfTimerCreate(&config, &attributes, &panicTimer);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBAudioDevice::init: WdfTimerCreate() failed with status status %X (%s)!\n", status,
               getStatusName(status));
        // A null handle makes armPanicTimer and forgetPanicRecovery skip the timer.
        panicTimer = nullptr;
        return status;
    }
    // DispatchUSBAudioPanicRecoveryTimer finds the engine only through this context pointer.
    getUSBAudioDevicePtr(panicTimer)->device = this;

    WDF_WORKITEM_CONFIG work;
    WDF_WORKITEM_CONFIG_INIT(&work, onPanicRecoveryWorkItem);
    work.AutomaticSerialization = TRUE;
    WDF_OBJECT_ATTRIBUTES workAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&workAttributes, tPanicWorkContext);
    workAttributes.ParentObject = device_;
    status = WdfWorkItemCreate(&work, &workAttributes, &panicWork);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBAudioDevice::init: WdfWorkItemCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        panicWork = nullptr;
        return status;
    }
    tPanicWorkContext* context = getPanicWorkContext(panicWork);
    // Created signaled, so the first run of the work item and the first disarm both pass straight
    // through.
    KeInitializeEvent(&context->lock, SynchronizationEvent, TRUE);
    context->device = this;
    return STATUS_SUCCESS;
}

// The timer and the work item belong to the framework device, which an open handle keeps after
// the engine is gone.
USBAudioDevice::~USBAudioDevice() { forgetPanicRecovery(); }

// ---- set-up

bool USBAudioDevice::initPipeQueue(USBAudioPipe& audio, WDFUSBPIPE pipe, ULONG packets, ULONG flags) {
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    WdfUsbTargetPipeGetInformation(pipe, &info);
    // For example, a pipe reporting 0 gets 1024-byte packets.
    const ULONG packetSize = info.MaximumPacketSize ? info.MaximumPacketSize : kFallbackPacketSize;
    audio.pipe = pipe;
    // Every pipe queue holds kRequestsPerPipe (32) requests of `packets` packets each.
    return audio.requests.init(kRequestsPerPipe, packetSize, packets, usbDevice_, pipe, flags);
}

bool USBAudioDevice::initUSBAudioStreaming(WDFUSBPIPE inputPipe, WDFUSBPIPE outputPipe) {
    // The defaults go in first, so anything loadSettings cannot supply keeps a preset value.
    applyBufferSizePreset(settings, kDefaultPreset, settings.sampleRate, 0);
    // Only Read or NothingStored gives the record to this driver; after Unreadable,
    // releaseHardware leaves the stored values untouched.
    InterlockedExchange(&settingsOwned_, loadSettings() != eSettingsLoad::Unreadable);
    // Without a format or any output channel nothing can be encoded, so set-up refuses before any
    // queue is built.
    if (settings.format == tStreamingSettings::kNoFormat || settings.outputChannels == 0) return false;
    audioFB.pipe = nullptr;
    audioIn.pipe = inputPipe;
    audioOut.pipe = outputPipe;
    // Eight packets per millisecond of USB buffer: for example, usbBufferMs 4 gives 32 packets per
    // request.
    const ULONG packets = settings.usbBufferMs * 8;
    if (inputPipe && (!initPipeQueue(audioIn, inputPipe, packets, IsocUSBRequestQueue::kTransferIn) ||
                      !inputBuffer.init(settings.outputChannels, kMixFrames)))
        return false;
    if (outputPipe) {
        // A failed output queue releases the input queue just built, so a false return leaves
        // neither queue holding requests.
        if (!initPipeQueue(audioOut, outputPipe, packets, IsocUSBRequestQueue::kTransferOut)) {
            audioIn.requests.release();
            return false;
        }
        mixBuffer.initMix(settings.outputChannels, kMixFrames);
    }
    if (audioFB.pipe) {
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        WdfUsbTargetPipeGetInformation(audioFB.pipe, &info);
        const ULONG v = info.Interval;
        ULONG feedbackPackets = 16;
        if (v >= 1 && v <= 3)
            feedbackPackets = 16u << (4 - v);
        else if (v >= 5)
            feedbackPackets = v - 4 < 5 ? 16u >> (v - 4) : 0;
        if (feedbackPackets == 0) feedbackPackets = 1;
        if (!audioFB.requests.init(kRequestsPerPipe, info.MaximumPacketSize, feedbackPackets, usbDevice_, audioFB.pipe,
                                   IsocUSBRequestQueue::kTransferInAsap)) {
            audioIn.requests.release();
            audioOut.requests.release();
            return false;
        }
    }
    return true;
}

// Recovery is forgotten first, so that no tick or work item reaches the engine while the pipes and
// buffers below are torn down.
NTSTATUS USBAudioDevice::releaseHardware(PCM_RESOURCE_LIST translated) {
    forgetPanicRecovery();
    // A start that failed before the set-up never loaded the settings, and one that could not
    // read them holds defaults: the record's values are no one's choice, and the stored ones stay.
    if (InterlockedExchange(&settingsOwned_, 0)) saveSettings(settingsSnapshot());
    // No request may still be at a pipe when its slot goes.
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB})
        if (p->pipe) WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(p->pipe), WdfIoTargetCancelSentIo);
    // The clients go before the queues and the mix ring they read and write.
    destroyAllClients();
    audioIn.requests.release();
    audioOut.requests.release();
    audioFB.requests.release();
    // Null pipes make every later loop over the three pipes skip them until set-up runs again.
    audioIn.pipe = audioOut.pipe = audioFB.pipe = nullptr;
    mixBuffer.release();
    inputBuffer.release();
    // The state is forced to Stopped whatever it was, so the next start after hardware returns
    // begins cleanly.
    InterlockedExchange(&state, Stopped);
    return USBDevice::releaseHardware(translated);
}

void USBAudioDevice::setAudioFormat(ULONG sampleRate, ULONG format, ULONG inputChannels, ULONG outputChannels) {
    // Only a stopped engine takes a new format; otherwise the call is silently ignored and the
    // values are not checked.
    if (streamingState() != Stopped) return;
    settings.sampleRate = sampleRate;
    settings.format = format;
    settings.inputChannels = inputChannels;
    settings.outputChannels = outputChannels;
}

// ---- start and stop

NTSTATUS USBAudioDevice::restartPipe(WDFUSBPIPE pipe) {
    if (!pipe) return STATUS_INVALID_HANDLE;
    WDFIOTARGET target = WdfUsbTargetPipeGetIoTarget(pipe);
    // Sent requests are cancelled before the reset, so that no request is at the pipe while it
    // resets; if the reset fails, the target stays stopped.
    WdfIoTargetStop(target, WdfIoTargetCancelSentIo);
    NTSTATUS status = WdfUsbTargetPipeResetSynchronously(pipe, WDF_NO_HANDLE, nullptr);
    if (!NT_SUCCESS(status)) return status;
    return WdfIoTargetStart(target);
}

void USBAudioDevice::haltPipe(WDFUSBPIPE pipe) {
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
    // The reset's status is ignored; the target stays stopped until restartPipe starts it again.
    WdfUsbTargetPipeResetSynchronously(pipe, WDF_NO_HANDLE, nullptr);
}

NTSTATUS USBAudioDevice::startPipes() {
    struct Pipe {
        USBAudioPipe& audio;
        const char* name;
        bool resized;
    };
    // Input and output requests are resized to the current usbBufferMs, which may have changed
    // since set-up; the feedback queue keeps the packet count set-up gave it.
    const Pipe pipes[] = {{audioIn, "audioIn", true}, {audioOut, "audioOut", true}, {audioFB, "audioFB", false}};
    for (const Pipe& p : pipes) {
        if (!p.audio.pipe) continue;
        p.audio.requests.resetCounters();
        p.audio.transferCount = 0;
        NTSTATUS status = restartPipe(p.audio.pipe);
        if (!NT_SUCCESS(status)) {
            report("QV::DRV::USBAudioDevice::startAudioStreaming: %s.restartPipe() failed with status %X (%s)!\n",
                   p.name, status, getStatusName(status));
            // A pipe that will not restart puts the engine in panic (state Stopping) with the
            // first recovery tick one second away; pipes restarted earlier in the loop stay
            // started.
            enterPanic({p.name, "could not be restarted", status, nullptr}, kPanicTimerAfterRestart);
            return status;
        }
        if (p.resized && !p.audio.requests.resize(settings.usbBufferMs * 8)) {
            // A failed resize stops the engine without panic, so no recovery will try again.
            InterlockedExchange(&state, Stopped);
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::startAudioStreaming() {
    // streaming() is true for Starting or Running, so a second start is a no-op.
    if (streaming()) return STATUS_SUCCESS;
    const LONG seen = InterlockedCompareExchange(&state, Starting, Stopped);
    // Only the caller whose exchange turned Stopped into Starting goes on: for example, seen ==
    // Stopping (4) gives STATUS_INVALID_DEVICE_STATE, while seen == Running reports success.
    if (streamingState() != Starting) return seen == Stopping ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
    // Completions left from the previous run get a bounded time to finish before the buffers are
    // cleared.
    waitForPendingRequests();
    WdfSpinLockAcquire(clientsLock);
    // The flag is read under clientsLock because setSuspended writes it there; a suspended device
    // goes back to Stopped without touching the pipes.
    const bool asleep = isSuspended != 0;
    WdfSpinLockRelease(clientsLock);
    if (asleep) {
        InterlockedExchange(&state, Stopped);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // A panic left from an earlier run must not be read by the new run's completions.
    setPanic(false);
    mixBuffer.clear(USBAudioFormat::framesCarried(settings.format));
    inputBuffer.clear(0);
    NTSTATUS status = startPipes();
    // startPipes has already left the state Stopping with panic (restart failure) or Stopped
    // (resize failure).
    if (!NT_SUCCESS(status)) return status;
    status = startAudioStreamingOnDevice(settings);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBAudioDevice::startAudioStreaming: startAudioStreamingOnDevice() failed with status %X "
               "(%s)!\n",
               status, getStatusName(status));
        return failStart({"device", "did not start streaming", status, nullptr});
    }
    ULONG frame = 0;
    status = WdfUsbTargetDeviceRetrieveCurrentFrameNumber(usbDevice_, &frame);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBAudioDevice::startAudioStreaming: WdfUsbTargetDeviceRetrieveCurrentFrameNumber() failed "
               "with status %X (%s)!\n",
               status, getStatusName(status));
        // The device did start streaming, so it is stopped again before the failure is reported.
        stopAudioStreamingOnDevice();
        return failStart({"device", "has no frame number", status, nullptr});
    }
    // The first request is scheduled kFirstFrameDelay frames ahead: for example, bus frame 5000
    // gives 5100.
    InterlockedExchange(&nextFrame, LONG(frame + kFirstFrameDelay));
    if (audioIn.pipe) queueUSBAudioReadRequests(kReadsInFlight);
    // A compare-exchange, so that a panic raised by an early completion (Stopping) is not
    // overwritten with Running.
    InterlockedCompareExchange(&state, Running, Starting);
    return STATUS_SUCCESS;
}

// A start that the device failed leaves the engine stopped, so that the next start starts and a
// stop succeeds, and in panic, so that the status tells it and recovery tries again after the
// same second as after a failed pipe restart, until the device answers or no client is left.
NTSTATUS USBAudioDevice::failStart(const tPanicCause& cause) {
    notePanic(cause);
    // The give-up count starts from zero for this failure.
    panicTicks = 0;
    InterlockedExchange(&state, Stopped);
    armPanicTimer(kPanicTimerAfterRestart);
    return cause.status;
}

NTSTATUS USBAudioDevice::stopAudioStreaming(bool clearUserClients) {
    // A stop while one is already under way or finished reports success without waiting for it.
    if (streamingState() == Stopped || streamingState() == Stopping) return STATUS_SUCCESS;
    const LONG seen = InterlockedCompareExchange(&state, Stopping, Running);
    // Starting (1) is the only odd state, since 3 is unused, so seen & 1 means a start is still
    // under way and the stop is refused.
    if (streamingState() != Stopping) return (seen & 1) ? STATUS_INVALID_DEVICE_STATE : STATUS_SUCCESS;
    // The device is told to stop before the pipes are halted and their requests cancelled.
    NTSTATUS result = stopAudioStreamingOnDevice();
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB})
        if (p->pipe) haltPipe(p->pipe);
    waitForPendingRequests();
    // If another path moved the state off Stopping during the wait, this stop leaves the state as
    // it found it.
    if (streamingState() != Stopping) return STATUS_INVALID_DEVICE_REQUEST;
    // Requests still out after the bounded wait are reported as an error, but the engine still
    // ends Stopped; feedback requests are not checked.
    if (audioIn.requests.outstanding() || audioOut.requests.outstanding()) {
        report("QV::DRV::USBAudioDevice::stopAudioStreaming: error stopping audio streaming!\n");
        result = STATUS_INVALID_DEVICE_REQUEST;
    }
    // Suspend passes false, so user clients stay active and selfManagedIoRestart finds them.
    if (clearUserClients) {
        WdfSpinLockAcquire(clientsLock);
        deactivateUserClients();
        WdfSpinLockRelease(clientsLock);
    }
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB}) {
        p->requests.resetCounters();
        p->transferCount = 0;
    }
    // Only the Stopping this call set becomes Stopped.
    InterlockedCompareExchange(&state, Stopped, Stopping);
    return result;
}

void USBAudioDevice::waitForPendingRequests() {
    // Only input and output are waited on; each wait sleeps, so the caller must be at passive
    // level.
    for (IsocUSBRequestQueue* queue : {&audioIn.requests, &audioOut.requests}) {
        for (ULONG i = 0; i < kWaitRounds && queue->outstanding(); ++i) {
            LARGE_INTEGER step;
            step.QuadPart = kWaitStep;
            KeDelayExecutionThread(KernelMode, FALSE, &step);
        }
    }
}

// ---- panic and recovery

void USBAudioDevice::notePanic(const tPanicCause& cause) {
    // The exchange returns the old flag, so only the call that raises the panic logs it; later
    // causes during the same panic are dropped.
    if (__atomic_exchange_n(&panic, UCHAR(1), __ATOMIC_RELAXED)) return;
    ULONG busFrame = 0;
    // Without a USB target the frame stays 0 in the log.
    if (usbDevice_) WdfUsbTargetDeviceRetrieveCurrentFrameNumber(usbDevice_, &busFrame);
    if (!cause.slot) {
        report("QV::DRV::USBAudioDevice::panic: %s %s with status %X (%s) at bus frame %u!\n", cause.pipe, cause.what,
               cause.status, getStatusName(cause.status), busFrame);
        return;
    }
    const _URB_ISOCH_TRANSFER& urb = cause.slot->urb();
    report("QV::DRV::USBAudioDevice::panic: %s %s with status %X (%s), USB status %X, start frame %u at bus frame %u "
           "(%+d frames)!\n",
           cause.pipe, cause.what, cause.status, getStatusName(cause.status), ULONG(urb.Hdr.Status), urb.StartFrame,
           busFrame, LONG(busFrame - urb.StartFrame));
}

void USBAudioDevice::enterPanic(const tPanicCause& cause, LONGLONG due) {
    notePanic(cause);
    // Stopping (4) makes streaming() false, since 4 & 3 is 0.
    InterlockedExchange(&state, Stopping);
    armPanicTimer(due);
}

void USBAudioDevice::enterPanic(USBAudioPipe& audio, tIsocRequest& slot, const tPanicCause& cause) {
    notePanic(cause);
    InterlockedExchange(&state, Stopping);
    recycle(audio, slot);
    armPanicTimer(kPanicTimerDue);
}

void USBAudioDevice::armPanicTimer(LONGLONG due) {
    // Before init has built the lock and timer, or after forgetPanicRecovery, nothing is armed.
    if (!recoveryLock_ || !panicTimer) return;
    WdfSpinLockAcquire(recoveryLock_);
    // Out of D0 the flag is down, and a panic then only sets the state and the flag.
    if (recoveryArmed_) WdfTimerStart(panicTimer, due);
    WdfSpinLockRelease(recoveryLock_);
}

bool USBAudioDevice::panicRecoveryArmed() {
    WdfSpinLockAcquire(recoveryLock_);
    const bool armed = recoveryArmed_;
    WdfSpinLockRelease(recoveryLock_);
    return armed;
}

// Nothing arms the timer or queues the work item once the flag is down; the timer is then
// stopped with its running tick waited for, and a run of the work item in progress is waited for
// by taking its lock.
void USBAudioDevice::disarmPanicRecovery() {
    if (!recoveryLock_) return;
    WdfSpinLockAcquire(recoveryLock_);
    recoveryArmed_ = false;
    WdfSpinLockRelease(recoveryLock_);
    if (panicTimer) WdfTimerStop(panicTimer, TRUE);
    if (panicWork) {
        tPanicWorkContext* context = getPanicWorkContext(panicWork);
        KeWaitForSingleObject(&context->lock, Executive, KernelMode, FALSE, nullptr);
        KeSetEvent(&context->lock, 0, FALSE);
    }
}

void USBAudioDevice::forgetPanicRecovery() {
    disarmPanicRecovery();
    // A tick already queued now finds null through engineOf and does nothing.
    if (panicTimer) getUSBAudioDevicePtr(panicTimer)->device = nullptr;
    if (panicWork) {
        tPanicWorkContext* context = getPanicWorkContext(panicWork);
        // Taking the lock means a running work item has finished; a later run then sees a null
        // device.
        KeWaitForSingleObject(&context->lock, Executive, KernelMode, FALSE, nullptr);
        context->device = nullptr;
        KeSetEvent(&context->lock, 0, FALSE);
    }
    // The objects stay alive with device_; dropping the handles makes a second call, and any later
    // arm, do nothing.
    panicTimer = nullptr;
    panicWork = nullptr;
}

void USBAudioDevice::DispatchUSBAudioPanicRecoveryTimer(WDFTIMER timer) {
    if (USBAudioDevice* engine = engineOf(timer)) engine->panicRecoveryTick();
}

void USBAudioDevice::panicRecoveryTick() {
    // If a restart cleared the panic meanwhile, the tick ends without re-arming, and the chain
    // stops.
    if (!panicked()) return;
    // With all three queues idle, the restart goes to the work item, because it sleeps and waits
    // on events, which a timer callback cannot do.
    if (!audioIn.requests.outstanding() && !audioOut.requests.outstanding() && !audioFB.requests.outstanding()) {
        WdfSpinLockAcquire(recoveryLock_);
        if (recoveryArmed_) WdfWorkItemEnqueue(panicWork);
        WdfSpinLockRelease(recoveryLock_);
        return;
    }
    // kPanicGiveUpTicks ticks of 100 ms (about two seconds) with requests still out end the stop;
    // the panic flag stays set and the timer is not armed again until rearmPanicRecovery.
    if (++panicTicks >= kPanicGiveUpTicks) {
        InterlockedCompareExchange(&state, Stopped, Stopping);
        panicTicks = 0;
        return;
    }
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB})
        if (p->requests.outstanding()) p->requests.resync();
    armPanicTimer(kPanicTimerDue);
}

void USBAudioDevice::onPanicRecoveryWorkItem(WDFWORKITEM workItem) {
    tPanicWorkContext* context = getPanicWorkContext(workItem);
    // The lock is held for the whole run, so disarm and forget wait for it to end.
    KeWaitForSingleObject(&context->lock, Executive, KernelMode, FALSE, nullptr);
    // A null device (forgotten) or a disarmed engine (out of D0) makes the run do nothing.
    if (context->device && context->device->panicRecoveryArmed()) context->device->restartAfterPanic();
    KeSetEvent(&context->lock, 0, FALSE);
}

// The recovery is disarmed: the stop that the panic began ends here, so that the engine is
// Stopped when it comes back to D0 and may start again.
void USBAudioDevice::finishPanicStop() {
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB})
        if (p->pipe) haltPipe(p->pipe);
    waitForPendingRequests();
    for (USBAudioPipe* p : {&audioIn, &audioOut, &audioFB}) {
        p->requests.resetCounters();
        p->transferCount = 0;
    }
    panicTicks = 0;
    // A compare-exchange from Stopping only: a state already Stopped after a give-up stays so.
    InterlockedCompareExchange(&state, Stopped, Stopping);
}

void USBAudioDevice::restartAfterPanic() {
    // A panic already cleared, or an engine already started, leaves nothing to recover.
    if (!panicked() || streaming()) return;
    InterlockedCompareExchange(&state, Stopped, Stopping);
    setPanic(false);
    panicTicks = 0;
    // Any state other than Stopped here means another start is under way, and this restart leaves
    // it alone.
    if (streamingState() != Stopped) return;
    WdfSpinLockAcquire(clientsLock);
    // Short-circuit: a suspended device resets no client buffers, and no active client means the
    // engine stays stopped with the panic cleared.
    const bool active = !isSuspended && resetActiveClientBuffers();
    WdfSpinLockRelease(clientsLock);
    // A start that fails at the device goes through failStart, which raises the panic again and
    // arms the timer for one second.
    if (!active || NT_SUCCESS(startAudioStreaming())) return;
    // The clients wait for periods that do not come: they are told to set up their stream again,
    // and a map request answers how its start went.
    WdfSpinLockAcquire(clientsLock);
    postUserNotification(eClientNotification::FormatChanged);
    WdfSpinLockRelease(clientsLock);
}

void USBAudioDevice::resetCounters(ULONG flags) {
    // 0xF is all four flags together; for example, flags 0x5 clear only the input USB errors and
    // the data errors.
    if (flags == 0) flags = 0xF;
    if (flags & kResetInputUSBErrors) InterlockedExchange(&inputUSBErrors, 0);
    if (flags & kResetOutputUSBErrors) InterlockedExchange(&outputUSBErrors, 0);
    if (flags & kResetDataErrors) InterlockedExchange(&dataErrors, 0);
    if (flags & kResetBufferUnderruns) InterlockedExchange(&bufferUnderruns, 0);
}

void USBAudioDevice::rearmPanicRecovery() {
    if (!panicked()) return;
    // While disarmed (out of D0), armPanicTimer does nothing, so the count is reset but no tick
    // comes.
    panicTicks = 0;
    armPanicTimer(kPanicTimerDue);
}

// ---- power

bool USBAudioDevice::setSuspended(bool value) {
    WdfSpinLockAcquire(clientsLock);
    // The previous value is returned, so a caller can tell whether it changed the state.
    const bool was = isSuspended != 0;
    isSuspended = value ? 1 : 0;
    WdfSpinLockRelease(clientsLock);
    return was;
}

NTSTATUS USBAudioDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE) {
    isSuspended = 0;
    // A failed init may leave no lock; then recovery is never armed.
    if (recoveryLock_) {
        WdfSpinLockAcquire(recoveryLock_);
        // Only the flag goes up here; the timer starts at the next panic.
        recoveryArmed_ = true;
        WdfSpinLockRelease(recoveryLock_);
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE) {
    // Disarmed before the flag is set, so no recovery run starts streaming on the way out of D0;
    // with the flag set, startAudioStreaming refuses.
    disarmPanicRecovery();
    setSuspended(true);
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioDevice::selfManagedIoSuspend() {
    // Recovery is disarmed first, so no work item can restart the streams that this call is about
    // to stop.
    disarmPanicRecovery();
    setSuspended(true);
    if (streaming()) {
        // false keeps the user clients active, so that selfManagedIoRestart starts streaming for
        // them again.
        NTSTATUS status = stopAudioStreaming(false);
        if (!NT_SUCCESS(status))
            report("QV::DRV::USBAudioDevice::selfManagedIoSuspend: stopAudioStreaming() failed with status %X (%s)!\n",
                   status, getStatusName(status));
    } else if (panicked()) {
        // A panic that had not reached Stopped is finished here, so the engine comes back Stopped.
        finishPanicStop();
    }
    // The panic is cleared so that no status reports it after resume.
    setPanic(false);
    return USBDevice::selfManagedIoSuspend();
}

NTSTATUS USBAudioDevice::selfManagedIoRestart() {
    WdfSpinLockAcquire(clientsLock);
    // Called after D0Entry has cleared the suspended flag and armed recovery, so a start that
    // fails here schedules its own retry.
    const bool active = hasActiveClients();
    WdfSpinLockRelease(clientsLock);
    // The start's status is not reported; a failure shows only through the panic it sets.
    if (active) startAudioStreaming();
    return STATUS_SUCCESS;
}

}  // namespace QV::DRV
