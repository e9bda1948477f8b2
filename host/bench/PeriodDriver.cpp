/*
 * Serves one device interface, kPeriodPath, whose connection takes a single start request. The
 * request references the client's event, locks and maps the client's 16-byte page, and starts a
 * thread. At absolute monotonic deadlines the thread writes the time and a count into the page and
 * sets the event. Closing the connection, directly or through its destructor, stops and joins that
 * thread before it unmaps the page and dereferences the event.
 */
#include "PeriodDriver.h"

#include <ntddk.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>

namespace hostbench {
namespace {

std::uint64_t nowNs() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000000ull + std::uint64_t(t.tv_nsec);
}

class PeriodConnection : public platform::DeviceConnection {
public:
    ~PeriodConnection() override { close(); }

    std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength, void*, std::uint32_t,
                          Completion done) override {
        tPeriodStart start;
        // Another code, a wrong input size, or a second start while the thread runs is refused
        // through done.
        if (code != kPeriodStart || inputLength != sizeof start || thread_.joinable()) {
            done(static_cast<std::uint32_t>(STATUS_INVALID_PARAMETER), 0);
            return 1;
        }
        std::memcpy(&start, input, sizeof start);
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(start.event), EVENT_ALL_ACCESS, *ExEventObjectType,
                                                    UserMode, &object, nullptr);
        if (!NT_SUCCESS(status)) {
            done(static_cast<std::uint32_t>(status), 0);
            return 1;
        }
        event_ = static_cast<PKEVENT>(object);
        // Sixteen bytes cover the two words the thread writes: the time, then the count of sets.
        mdl_ = IoAllocateMdl(reinterpret_cast<PVOID>(start.page), 16, FALSE, FALSE, nullptr);
        __try {
            // A page that cannot be locked raises rather than returns; the handler turns that into
            // the status checked below.
            MmProbeAndLockPages(mdl_, UserMode, IoWriteAccess);
        } __except (EXCEPTION_EXECUTE_HANDLER) {
            status = GetExceptionCode();
        }
        if (!NT_SUCCESS(status)) {
            IoFreeMdl(mdl_);
            mdl_ = nullptr;
            done(static_cast<std::uint32_t>(status), 0);
            return 1;
        }
        page_ = static_cast<std::uint64_t*>(MmMapLockedPagesSpecifyCache(mdl_, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority));
        // The period arrives in microseconds and runs in nanoseconds: 500 us becomes 500000 ns.
        thread_ = std::thread([this, period = std::uint64_t(start.periodUs) * 1000] { run(period); });
        done(STATUS_SUCCESS, 0);
        return 1;
    }
    void cancel(std::uint64_t) override {}
    void close() override {
        // stop_ is set before the join, so run leaves its loop after its current period.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (mdl_) {
            MmUnmapLockedPages(page_, mdl_);
            MmUnlockPages(mdl_);
            IoFreeMdl(mdl_);
            mdl_ = nullptr;
        }
        if (event_) ObDereferenceObject(event_);
        event_ = nullptr;
    }

private:
    void run(std::uint64_t periodNs) {
        // Each deadline is the previous one plus a period, not the wake time plus a period, so a
        // late wake does not shift later deadlines. With 1 ms, they fall at start+1, +2, +3 ms.
        std::uint64_t deadline = nowNs();
        while (!stop_) {
            deadline += periodNs;
            timespec at{static_cast<time_t>(deadline / 1000000000ull), static_cast<long>(deadline % 1000000000ull)};
            // A nonzero return (an interrupted sleep) sleeps again to the same deadline.
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
            }
            // The time is stored before the count is raised, so a reader that acquires the new
            // count finds that period's time.
            __atomic_store_n(&page_[0], nowNs(), __ATOMIC_RELEASE);
            __atomic_fetch_add(&page_[1], 1, __ATOMIC_ACQ_REL);
            KeSetEvent(event_, 8, FALSE);
        }
    }

    PKEVENT event_ = nullptr;
    PMDL mdl_ = nullptr;
    std::uint64_t* page_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::vector<platform::DeviceInterfaceInfo> PeriodTransport::interfaces() { return {{platform::Guid{}, kPeriodPath}}; }

std::shared_ptr<platform::DeviceConnection> PeriodTransport::open(const std::u16string& path, std::uint32_t& ntStatus) {
    if (path != kPeriodPath) {
        ntStatus = static_cast<std::uint32_t>(STATUS_OBJECT_NAME_NOT_FOUND);
        return nullptr;
    }
    ntStatus = 0;
    return std::make_shared<PeriodConnection>();
}

}  // namespace hostbench
