#include "KernelFixture.h"

#include "platform/ThreadObject.h"
#include "platform/Waitable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using Log = std::vector<std::string>;
using platform::Clock;
using platform::kTicksPerMillisecond;

namespace {

struct Counter {
    int value;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(Counter, counterOf)

Log cleanups;
void noteCleanup(WDFOBJECT object) {
    cleanups.push_back(counterOf(object) ? "with context" : "without context");
}

std::vector<std::pair<std::string, KIRQL>> ran;
void onTimer(WDFTIMER timer) {
    ran.emplace_back("timer", KeGetCurrentIrql());
    ++counterOf(timer)->value;
}
void onWork(WDFWORKITEM item) {
    ran.emplace_back("work", KeGetCurrentIrql());
    WdfObjectDelete(item);  // a work item may delete itself from its callback
}

using ObjectTest = KernelTest;

}  // namespace

TEST_F(ObjectTest, DeletingAParentDeletesItsChildrenFirstWithZeroedContexts) {
    attach();
    cleanups.clear();
    WDF_OBJECT_ATTRIBUTES a;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&a, Counter);
    a.EvtCleanupCallback = noteCleanup;
    a.ParentObject = hooks().device;
    WDFMEMORY parent, child;
    PVOID buffer;
    ASSERT_EQ(WdfMemoryCreate(&a, NonPagedPool, 'tseT', 16, &parent, &buffer), STATUS_SUCCESS);
    EXPECT_EQ(counterOf(parent)->value, 0);
    WDF_OBJECT_ATTRIBUTES b;
    WDF_OBJECT_ATTRIBUTES_INIT(&b);
    b.EvtCleanupCallback = noteCleanup;
    b.ParentObject = parent;
    ASSERT_EQ(WdfMemoryCreate(&b, NonPagedPool, 'tseT', 8, &child, &buffer), STATUS_SUCCESS);
    EXPECT_EQ(platform::kernel::testing::poolBytesInUse('tseT'), 24);
    WdfObjectDelete(parent);
    EXPECT_EQ(cleanups, (Log{"without context", "with context"}));
    EXPECT_EQ(platform::kernel::testing::poolBytesInUse('tseT'), 0);
}

TEST_F(ObjectTest, TimersFireAtDispatchLevelOnTheResolutionTicksAndWorkItemsRunAtPassiveLevel) {
    attach();
    ran.clear();
    WDF_TIMER_CONFIG tc;
    WDF_TIMER_CONFIG_INIT(&tc, onTimer);
    WDF_OBJECT_ATTRIBUTES ta;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&ta, Counter);
    ta.ParentObject = hooks().device;
    WDFTIMER timer;
    ASSERT_EQ(WdfTimerCreate(&tc, &ta, &timer), STATUS_SUCCESS);
    EXPECT_EQ(WdfTimerGetParentObject(timer), static_cast<WDFOBJECT>(hooks().device));

    ASSERT_EQ(ExSetTimerResolution(10000, TRUE), 10000u);
    const platform::Ticks t0 = Clock::now();
    WdfTimerStart(timer, -5000);  // due in 0.5 ms: runs on the next 1 ms tick
    Clock::advance(kTicksPerMillisecond - 1);
    EXPECT_EQ(counterOf(timer)->value, 0);
    Clock::advance(1);
    EXPECT_EQ(counterOf(timer)->value, 1);
    EXPECT_EQ(Clock::now(), t0 + kTicksPerMillisecond);

    platform::kernel::testing::setTimerLateness(3 * kTicksPerMillisecond);
    WdfTimerStart(timer, -10000);
    Clock::advance(3 * kTicksPerMillisecond);
    EXPECT_EQ(counterOf(timer)->value, 1) << "a late DPC has not run yet";
    Clock::advance(kTicksPerMillisecond);
    EXPECT_EQ(counterOf(timer)->value, 2);
    platform::kernel::testing::setTimerLateness(0);

    WdfTimerStart(timer, -10000);
    EXPECT_TRUE(WdfTimerStop(timer, TRUE));
    Clock::advance(10 * kTicksPerMillisecond);
    EXPECT_EQ(counterOf(timer)->value, 2);
    ExSetTimerResolution(0, FALSE);
    EXPECT_EQ(platform::kernel::testing::currentTimerResolution(), 156250u);

    WDF_WORKITEM_CONFIG wc;
    WDF_WORKITEM_CONFIG_INIT(&wc, onWork);
    WDF_OBJECT_ATTRIBUTES wa;
    WDF_OBJECT_ATTRIBUTES_INIT(&wa);
    wa.ParentObject = hooks().device;
    WDFWORKITEM item;
    ASSERT_EQ(WdfWorkItemCreate(&wc, &wa, &item), STATUS_SUCCESS);
    WdfWorkItemEnqueue(item);
    WdfWorkItemEnqueue(item);  // queued once
    settle();
    using Ran = std::vector<std::pair<std::string, KIRQL>>;
    EXPECT_EQ(ran, (Ran{{"timer", DISPATCH_LEVEL}, {"timer", DISPATCH_LEVEL}, {"work", PASSIVE_LEVEL}}));
}

TEST_F(ObjectTest, KernelEventsWaitWithRelativeTimeOuts) {
    KEVENT event;
    KeInitializeEvent(&event, SynchronizationEvent, FALSE);
    LARGE_INTEGER timeout;
    timeout.QuadPart = -5000000;
    const platform::Ticks t0 = Clock::now();
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(Clock::now(), t0 + 500 * kTicksPerMillisecond);
    Clock::schedule(Clock::now() + 10, [&] { KeSetEvent(&event, 1, FALSE); });
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(&event), 0) << "a synchronization event resets when a wait takes it";
}

TEST_F(ObjectTest, SettingAKernelEventSatisfiesTheBlockedWaitsBeforeItReturns) {
    // Three threads block on the event; the main thread's short delay ends only once they all
    // have (the stepped clock moves when nothing else can run). The waits that the signals
    // leave alone time out.
    struct tCase {
        const char* name;
        EVENT_TYPE type;
        std::function<void(PRKEVENT)> signal;
        int satisfied;
    };
    const tCase cases[] = {
        {"synchronization event, set twice", SynchronizationEvent,
         [](PRKEVENT e) {
             KeSetEvent(e, 1, FALSE);
             KeSetEvent(e, 1, FALSE);
         },
         2},
        {"synchronization event, set and reset", SynchronizationEvent,
         [](PRKEVENT e) {
             KeSetEvent(e, 1, FALSE);
             KeResetEvent(e);
         },
         1},
        {"notification event, set and clear", NotificationEvent,
         [](PRKEVENT e) {
             KeSetEvent(e, 1, FALSE);
             KeClearEvent(e);
         },
         3},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        KEVENT event;
        KeInitializeEvent(&event, c.type, FALSE);
        std::atomic<int> satisfied{0};
        std::vector<std::shared_ptr<platform::ThreadObject>> threads;
        for (int i = 0; i < 3; ++i)
            threads.push_back(platform::ThreadObject::start([&] {
                LARGE_INTEGER timeout;
                timeout.QuadPart = -10000000;
                if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS) ++satisfied;
                return 0u;
            }));
        LARGE_INTEGER blocked;
        blocked.QuadPart = -1;
        KeDelayExecutionThread(KernelMode, FALSE, &blocked);
        c.signal(&event);
        for (auto& thread : threads) platform::waitForObjects({thread.get()}, false, platform::kForever);
        EXPECT_EQ(satisfied.load(), c.satisfied);
        EXPECT_EQ(KeReadStateEvent(&event), 0);
    }
}

TEST_F(ObjectTest, PoolAllocationsFailWhenATestAsks) {
    platform::kernel::testing::failPoolAllocations(1, 1);
    void* first = ExAllocatePoolWithTag(NonPagedPool, 8, 'tseT');
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 'tseT'), nullptr);
    void* third = ExAllocatePoolWithTag(NonPagedPool, 8, 'tseT');
    EXPECT_NE(third, nullptr);
    ExFreePoolWithTag(first, 'tseT');
    ExFreePoolWithTag(third, 'tseT');
}
