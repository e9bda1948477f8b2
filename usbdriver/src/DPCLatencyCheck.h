#pragma once
// Measures how late the system runs the driver's deferred procedure calls: a one-shot timer
// re-armed every 0.5 ms at 1 ms timer resolution, its lateness kept per second in a ring and as
// the worst since the last reset.
#include <wdf.h>

namespace QV::DRV {

class DPCLatencyCheck {
public:
    DPCLatencyCheck() = default;
    ~DPCLatencyCheck();
    DPCLatencyCheck(const DPCLatencyCheck&) = delete;
    DPCLatencyCheck& operator=(const DPCLatencyCheck&) = delete;

    NTSTATUS init(WDFDEVICE device);
    // Handles the four latency-test requests; false for any other code.
    bool ioDeviceControl(WDFREQUEST request, size_t outputLength, size_t inputLength, ULONG code);
    // Ends the test (the device's suspend); the resolution stays asked for until STOP.
    void stop();

    static constexpr int kRingSize = 64;
    static constexpr int kMaxValues = 20;

    // Its reports name the device it belongs to.
    void setOwner(const char* name) { owner_ = name; }

private:
    void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    const char* owner_ = nullptr;
    static void onTimer(WDFTIMER timer);
    static void onResolutionWork(WDFWORKITEM workItem);
    void tick();
    NTSTATUS read(WDFREQUEST request);
    void halt();
    void acquireOrderLock();
    void releaseOrderLock();

    // START, STOP and the suspend's stop run one at a time, so that the timer resolution is asked
    // for and given back in their order (a passive-level lock: each waits for a tick and the
    // work item).
    KEVENT orderLock_;

    bool running_ = false;
    WDFTIMER timer_ = nullptr;
    // The ticks run beside the requests: everything below up to the work item is under it.
    WDFSPINLOCK lock_ = nullptr;
    LONGLONG windowStart_ = 0;
    LONGLONG lastTick_ = 0;
    LONGLONG secondMaximum_ = 0;
    LONGLONG overallMaximum_ = 0;
    LONGLONG ring_[kRingSize] = {};
    ULONGLONG expectedPeriod_ = 0;  // ns
    ULONG writeIndex_ = 0;
    // The timer resolution can only be asked for at passive level: a late tick asks through
    // this work item, and the ticks judge lateness by the resolution last granted.
    WDFWORKITEM resolutionWork_ = nullptr;
    volatile LONG grantedResolution_ = 0;
};

struct tDPCLatencyCheckPtr {
    DPCLatencyCheck* check;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tDPCLatencyCheckPtr, getDPCLatencyCheckPtr)

}  // namespace QV::DRV
