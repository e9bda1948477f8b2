#include "KernelFixture.h"

namespace {

void noTimer(WDFTIMER) {}

class VerifierTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        attach();
        handle = open();
    }
    std::shared_ptr<platform::DeviceConnection> handle;
};

}  // namespace

TEST_F(VerifierTest, CompletingARequestTwiceFailsTheTest) {
    hooks().ioctl = [](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG) {
        WdfRequestComplete(r, STATUS_SUCCESS);
        WdfRequestComplete(r, STATUS_SUCCESS);
    };
    EXPECT_DEATH(control(*handle, 1, {}, 0), "request that was completed already");
}

TEST_F(VerifierTest, TouchingARequestAfterCompletionFailsTheTest) {
    hooks().ioctl = [](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG) {
        WdfRequestComplete(r, STATUS_SUCCESS);
        PVOID b;
        WdfRequestRetrieveOutputBuffer(r, 0, &b, nullptr);
    };
    EXPECT_DEATH(control(*handle, 1, {}, 4), "WdfRequestRetrieveOutputBuffer: the handle is a request that was completed");
}

TEST_F(VerifierTest, WaitingAtDispatchLevelFailsTheTest) {
    hooks().ioctl = [](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG) {
        WDF_OBJECT_ATTRIBUTES a;
        WDF_OBJECT_ATTRIBUTES_INIT(&a);
        a.ParentObject = hooks().device;
        WDFSPINLOCK lock;
        WdfSpinLockCreate(&a, &lock);
        WdfSpinLockAcquire(lock);
        KEVENT e;
        KeInitializeEvent(&e, NotificationEvent, FALSE);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -10;
        KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &timeout);
        WdfSpinLockRelease(lock);
        WdfRequestComplete(r, STATUS_SUCCESS);
    };
    EXPECT_DEATH(control(*handle, 1, {}, 0), "KeWaitForSingleObject called at IRQL 2");
}

TEST_F(VerifierTest, PassiveOnlyCallsFromATimerCallbackFailTheTest) {
    static WDFTIMER timer;
    struct Case {
        const char* message;
        void (*call)();
    } cases[] = {
        {"WdfTimerStop with Wait called at IRQL 2", [] { WdfTimerStop(timer, TRUE); }},
        {"ExSetTimerResolution called at IRQL 2", [] { ExSetTimerResolution(10000, TRUE); }},
    };
    for (const Case& c : cases) {
        static void (*call)() = nullptr;
        call = c.call;
        WDF_TIMER_CONFIG tc;
        WDF_TIMER_CONFIG_INIT(&tc, [](WDFTIMER) { call(); });
        WDF_OBJECT_ATTRIBUTES a;
        WDF_OBJECT_ATTRIBUTES_INIT(&a);
        a.ParentObject = hooks().device;
        ASSERT_EQ(WdfTimerCreate(&tc, &a, &timer), STATUS_SUCCESS);
        WdfTimerStart(timer, -10000);
        EXPECT_DEATH(platform::Clock::advance(platform::kTicksPerSecond), c.message);
        WdfObjectDelete(timer);
    }
    (void)noTimer;
}
