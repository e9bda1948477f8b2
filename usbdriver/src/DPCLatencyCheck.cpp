/*
 * Measures how late the system runs a driver timer callback. init creates a spin lock, a one-shot
 * timer and a work item, all parented to the framework device, and points the timer's and work
 * item's contexts back at this object; the destructor clears those pointers. START asks for 1 ms
 * timer resolution and arms the timer. Each tick re-arms it, measures its delay against the
 * granted resolution, keeps the worst delay of each second in a ring and the worst overall, and
 * queues the work item to ask for the resolution again after a very late tick. READ copies these
 * values out, and STOP or the device's suspend halts the ticks under the order lock.
 */
#include "DPCLatencyCheck.h"

#include "Lib.h"
#include "zt1usb.h"

#include <cstring>

namespace QV::DRV {
namespace {

constexpr ULONG kResolution = 10000;         // 1 ms in 100 ns units
constexpr LONGLONG kLateAfterUs = 10000;     // a tick this late re-requests the resolution
constexpr LONG kResolutionLost = 20000;      // granted above 2 ms: late ticks are not counted

}  // namespace

// Afterwards onTimer and onResolutionWork find a null pointer and return without touching this
// object.
DPCLatencyCheck::~DPCLatencyCheck() {
    // The timer and the work item belong to the framework device, which may outlive this object.
    if (timer_) getDPCLatencyCheckPtr(timer_)->check = nullptr;
    if (resolutionWork_) getDPCLatencyCheckPtr(resolutionWork_)->check = nullptr;
}

NTSTATUS DPCLatencyCheck::init(WDFDEVICE device) {
    // Set up before anything can fail, because stop() and halt() may wait on it whenever lock_
    // exists.
    KeInitializeEvent(&orderLock_, SynchronizationEvent, TRUE);
    WDF_OBJECT_ATTRIBUTES lockAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&lockAttributes);
    lockAttributes.ParentObject = device;
    NTSTATUS status = WdfSpinLockCreate(&lockAttributes, &lock_);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::DPCLatencyCheck::init: WdfSpinLockCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        // A null lock_ tells stop() that nothing ever ran.
        lock_ = nullptr;
        return status;
    }

    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT(&config, onTimer);
    // Period 0 makes the timer one-shot: each tick re-arms it, and a tick that finds the test
    // stopped simply does not.
    config.Period = 0;
    config.AutomaticSerialization = TRUE;
    config.TolerableDelay = 0;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tDPCLatencyCheckPtr);
    attributes.ParentObject = device;
    status = WdfTimerCreate(&config, &attributes, &timer_);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::DPCLatencyCheck::init: WdfTimerCreate() failed with status status %X (%s)!\n", status,
               getStatusName(status));
        timer_ = nullptr;
        return status;
    }
    // The context is set only once the timer exists, so onTimer never sees a half-built object.
    getDPCLatencyCheckPtr(timer_)->check = this;

    WDF_WORKITEM_CONFIG work;
    WDF_WORKITEM_CONFIG_INIT(&work, onResolutionWork);
    // The same attributes give the work item a tDPCLatencyCheckPtr context as well.
    status = WdfWorkItemCreate(&work, &attributes, &resolutionWork_);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::DPCLatencyCheck::init: WdfWorkItemCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        resolutionWork_ = nullptr;
        return status;
    }
    getDPCLatencyCheckPtr(resolutionWork_)->check = this;
    return STATUS_SUCCESS;
}

bool DPCLatencyCheck::ioDeviceControl(WDFREQUEST request, size_t, size_t, ULONG code) {
    switch (code) {
    case IOCTL_DPC_LATENCY_START: {
        acquireOrderLock();
        // The grant is in 100 ns units. 1 ms is asked for, but the system may grant a coarser
        // value.
        const ULONG granted = ExSetTimerResolution(kResolution, TRUE);
        InterlockedExchange(&grantedResolution_, static_cast<LONG>(granted));
        WdfSpinLockAcquire(lock_);
        // A zero lastTick_ makes the first tick only record its time, so the gap since an earlier
        // run is not counted as lateness.
        lastTick_ = 0;
        running_ = true;
        // A tick is expected one resolution period after the previous one. For example, a grant of
        // 10000 gives 10000 * 100 = 1,000,000 ns.
        expectedPeriod_ = static_cast<ULONGLONG>(granted) * 100;
        WdfSpinLockRelease(lock_);
        WdfTimerStart(timer_, WDF_REL_TIMEOUT_IN_MS(1));
        releaseOrderLock();
        WdfRequestComplete(request, STATUS_SUCCESS);
        return true;
    }
    case IOCTL_DPC_LATENCY_STOP:
        acquireOrderLock();
        halt();
        // The resolution is given back only after halt(), so that no late tick's work item can ask
        // for it again afterwards.
        ExSetTimerResolution(0, FALSE);
        releaseOrderLock();
        WdfRequestComplete(request, STATUS_SUCCESS);
        return true;
    case IOCTL_DPC_LATENCY_READ:
        WdfRequestComplete(request, read(request));
        return true;
    case IOCTL_DPC_LATENCY_RESET:
        WdfSpinLockAcquire(lock_);
        // Only the overall maximum is cleared. The ring and the current second's maximum are kept.
        overallMaximum_ = 0;
        WdfSpinLockRelease(lock_);
        WdfRequestComplete(request, STATUS_SUCCESS);
        return true;
    default:
        // Device::ioDeviceControl completes unknown codes with STATUS_INVALID_DEVICE_REQUEST.
        return false;
    }
}

// Block layout: version at byte 0, running flag at byte 2, overall maximum at byte 4, value count
// at byte 28, then the values at byte 32 onward, 8 bytes each, oldest first.
NTSTATUS DPCLatencyCheck::read(WDFREQUEST request) {
    PVOID buffer;
    size_t length;
    if (!NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, kLatencyTestBlockMinimum, &buffer, &length)))
        return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<unsigned char*>(buffer);
    std::memset(out, 0, kLatencyTestBlockMinimum);
    const USHORT version = 1;
    std::memcpy(out, &version, sizeof version);
    WdfSpinLockAcquire(lock_);
    out[2] = running_ ? 1 : 0;
    std::memcpy(out + 4, &overallMaximum_, sizeof overallMaximum_);
    ULONG count = 0;
    if (running_) {
        // There is one value for the minimum block plus one for each extra 8 bytes. For example, a
        // buffer 16 bytes longer than the minimum gives count 3, and the count is capped at 20.
        count = static_cast<ULONG>((length - kLatencyTestBlockMinimum) / 8 + 1);
        if (count > kMaxValues) count = kMaxValues;
        std::memcpy(out + 28, &count, sizeof count);
        // The newest value sits at (writeIndex_ + 19) % 64, so this start gives the last count
        // values. For example, with writeIndex_ 5 and count 3 the slots are 22, 23 and 24. Adding
        // kMaxValues keeps the unsigned index from going below zero, and slots never written read
        // as zero.
        ULONG index = (writeIndex_ + kMaxValues - count) % kRingSize;
        for (ULONG i = 0; i < count; ++i, index = (index + 1) % kRingSize)
            std::memcpy(out + 32 + 8 * i, &ring_[index], sizeof(LONGLONG));
    }
    WdfSpinLockRelease(lock_);
    // When stopped, only the minimum block is reported; when running, it ends after the last
    // value.
    WdfRequestSetInformation(request, count == 0 ? kLatencyTestBlockMinimum : 32 + 8 * count);
    return STATUS_SUCCESS;
}

void DPCLatencyCheck::stop() {
    // stop() leaves the timer resolution requested, since only STOP gives it back.
    if (!lock_) return;  // init failed: nothing ever ran
    acquireOrderLock();
    halt();
    releaseOrderLock();
}

// Once it returns, no tick runs and no late tick's request for the resolution is on its way: a
// STOP's cancellation comes after all of them.
void DPCLatencyCheck::halt() {
    WdfSpinLockAcquire(lock_);
    lastTick_ = 0;
    running_ = false;
    WdfSpinLockRelease(lock_);
    // Not under the spin lock: the wait is for a tick that may be waiting for it. The tick may
    // have queued the work item, which sees the test stopped, or asks before the flush returns.
    if (timer_) WdfTimerStop(timer_, TRUE);
    if (resolutionWork_) WdfWorkItemFlush(resolutionWork_);
}

// The synchronization event starts signalled and resets on each wait, so it acts as a mutex that
// can be held while waiting at passive level.
void DPCLatencyCheck::acquireOrderLock() { KeWaitForSingleObject(&orderLock_, Executive, KernelMode, FALSE, nullptr); }
void DPCLatencyCheck::releaseOrderLock() { KeSetEvent(&orderLock_, 0, FALSE); }

void DPCLatencyCheck::onTimer(WDFTIMER timer) {
    DPCLatencyCheck* self = getDPCLatencyCheckPtr(timer)->check;
    if (self) self->tick();
}

void DPCLatencyCheck::tick() {
    WdfSpinLockAcquire(lock_);
    if (!running_) {
        WdfSpinLockRelease(lock_);
        return;
    }
    LARGE_INTEGER frequency;
    const LONGLONG now = KeQueryPerformanceCounter(&frequency).QuadPart;
    if (windowStart_ == 0) windowStart_ = now;
    if (lastTick_ != 0) {
        // The counter difference is converted to nanoseconds. For example, 15,000 counts at 10 MHz
        // is 1,500,000 ns, which against an expected 1,000,000 ns gives 500 µs of lateness.
        const LONGLONG elapsed = (now - lastTick_) * 1000000000LL / frequency.QuadPart;
        LONGLONG lateness = (elapsed - static_cast<LONGLONG>(expectedPeriod_)) / 1000;
        // A tick more than 10 ms late is taken as a sign that the 1 ms resolution was lost. If the
        // last grant was coarser than 2 ms (for example 156250), that lateness comes from the
        // clock and is counted as 0.
        if (lateness > kLateAfterUs) {
            WdfWorkItemEnqueue(resolutionWork_);
            if (grantedResolution_ > kResolutionLost) lateness = 0;
        }
        if (lateness > secondMaximum_) secondMaximum_ = lateness;
        // The window closes after more than one second's worth of counter ticks. Its maximum goes
        // into the ring and the overall maximum, and the next tick opens a new window.
        if (now > windowStart_ + frequency.QuadPart) {
            if (secondMaximum_ > overallMaximum_) overallMaximum_ = secondMaximum_;
            ring_[(writeIndex_ + kMaxValues) % kRingSize] = secondMaximum_;
            windowStart_ = 0;
            secondMaximum_ = 0;
            writeIndex_ = (writeIndex_ + 1) % kRingSize;
        }
    }
    lastTick_ = now;
    WdfSpinLockRelease(lock_);
    // The timer is re-armed after the spin lock is released. At 1 ms resolution a 500 µs timeout
    // fires at the next clock tick.
    WdfTimerStart(timer_, WDF_REL_TIMEOUT_IN_US(500));
}

// This runs at passive level, where ExSetTimerResolution may be called. A test found stopped is
// not asked for again, so a STOP's give-back is not undone.
void DPCLatencyCheck::onResolutionWork(WDFWORKITEM workItem) {
    DPCLatencyCheck* self = getDPCLatencyCheckPtr(workItem)->check;
    if (!self) return;
    WdfSpinLockAcquire(self->lock_);
    const bool running = self->running_;
    WdfSpinLockRelease(self->lock_);
    if (!running) return;
    InterlockedExchange(&self->grantedResolution_, static_cast<LONG>(ExSetTimerResolution(kResolution, TRUE)));
}

// owner_ points into the device's name buffer, so reports follow later renames.
void DPCLatencyCheck::report(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    vreportAs(owner_, format, args);
    va_end(args);
}

}  // namespace QV::DRV
