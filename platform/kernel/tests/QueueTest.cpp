#include "KernelFixture.h"

#include <algorithm>

using Log = std::vector<std::string>;

namespace {

// Parks every request in a manual queue, as a driver keeps requests until an event comes.
class QueueTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        attach();
        WDF_IO_QUEUE_CONFIG config;
        WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
        ASSERT_EQ(WdfIoQueueCreate(hooks().device, &config, WDF_NO_OBJECT_ATTRIBUTES, &manual), STATUS_SUCCESS);
        hooks().ioctl = [this](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG code) {
            testRequestContext(r)->word = code;
            ASSERT_EQ(WdfRequestForwardToIoQueue(r, manual), STATUS_SUCCESS);
        };
    }
    std::vector<ULONG> waitingCodes(WDFFILEOBJECT file = nullptr) {
        std::vector<ULONG> codes;
        WDFREQUEST previous = nullptr, found = nullptr;
        while (WdfIoQueueFindRequest(manual, previous, file, nullptr, &found) == STATUS_SUCCESS) {
            if (previous) WdfObjectDereference(previous);
            codes.push_back(testRequestContext(found)->word);
            previous = found;
        }
        if (previous) WdfObjectDereference(previous);
        return codes;
    }
    WDFQUEUE manual = nullptr;
};

}  // namespace

TEST_F(QueueTest, FindWalksInOrderAndRetrieveFoundTakesOneOut) {
    auto handle = open();
    auto a = control(*handle, 1, {}, 0), b = control(*handle, 2, {}, 0), c = control(*handle, 3, {}, 0);
    EXPECT_EQ(waitingCodes(), (std::vector<ULONG>{1, 2, 3}));

    WDFREQUEST first, second, taken;
    ASSERT_EQ(WdfIoQueueFindRequest(manual, nullptr, nullptr, nullptr, &first), STATUS_SUCCESS);
    ASSERT_EQ(WdfIoQueueFindRequest(manual, first, nullptr, nullptr, &second), STATUS_SUCCESS);
    WdfObjectDereference(first);
    ASSERT_EQ(WdfIoQueueRetrieveFoundRequest(manual, second, &taken), STATUS_SUCCESS);
    WdfObjectDereference(second);
    WdfRequestCompleteWithInformation(taken, STATUS_SUCCESS, 0);
    EXPECT_TRUE(b->done);
    EXPECT_FALSE(a->done || c->done);
    EXPECT_EQ(waitingCodes(), (std::vector<ULONG>{1, 3}));
}

TEST_F(QueueTest, FindFromARequestThatLeftTheQueueAnswersNotFound) {
    auto handle = open();
    control(*handle, 1, {}, 0);
    WDFREQUEST found, next;
    ASSERT_EQ(WdfIoQueueFindRequest(manual, nullptr, nullptr, nullptr, &found), STATUS_SUCCESS);
    WDFREQUEST taken;
    ASSERT_EQ(WdfIoQueueRetrieveNextRequest(manual, &taken), STATUS_SUCCESS);
    WdfRequestComplete(taken, STATUS_SUCCESS);
    EXPECT_EQ(WdfIoQueueFindRequest(manual, found, nullptr, nullptr, &next), STATUS_NOT_FOUND);
    EXPECT_EQ(WdfIoQueueRetrieveFoundRequest(manual, found, &next), STATUS_NOT_FOUND);
    WdfObjectDereference(found);
    EXPECT_EQ(WdfIoQueueRetrieveNextRequest(manual, &taken), STATUS_NO_MORE_ENTRIES);
}

TEST_F(QueueTest, CancelIoAndCleanUpCancelQueuedRequestsOfTheirHandleOnly) {
    auto first = open(), second = open();
    std::uint64_t cancelled;
    auto a = control(*first, 1, {}, 0, &cancelled);
    auto b = control(*first, 2, {}, 0);
    auto c = control(*second, 3, {}, 0);
    first->cancel(cancelled);
    EXPECT_TRUE(a->done);
    EXPECT_EQ(a->status, static_cast<std::uint32_t>(STATUS_CANCELLED));
    hooks().log.clear();
    first->close();
    EXPECT_EQ(b->status, static_cast<std::uint32_t>(STATUS_CANCELLED));
    EXPECT_FALSE(c->done);
    EXPECT_EQ(hooks().log, (Log{"FileCleanup", "FileClose"}));
    EXPECT_EQ(waitingCodes(), (std::vector<ULONG>{3}));
}

TEST_F(QueueTest, PurgeCancelsAndRefusesUntilStartedAgain) {
    auto handle = open();
    auto a = control(*handle, 1, {}, 0);
    WdfIoQueuePurgeSynchronously(manual);
    EXPECT_EQ(a->status, static_cast<std::uint32_t>(STATUS_CANCELLED));
    NTSTATUS forwarded = STATUS_SUCCESS;
    hooks().ioctl = [&](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG) {
        forwarded = WdfRequestForwardToIoQueue(r, manual);
        if (!NT_SUCCESS(forwarded)) WdfRequestComplete(r, forwarded);
    };
    control(*handle, 2, {}, 0);
    EXPECT_EQ(forwarded, STATUS_INVALID_DEVICE_STATE);
    WdfIoQueueStart(manual);
    control(*handle, 3, {}, 0);
    EXPECT_EQ(forwarded, STATUS_SUCCESS);
}

TEST_F(QueueTest, ThePowerManagedDefaultQueueHoldsRequestsOutsideD0) {
    auto handle = open();
    platform::kernel::Kernel::setDevicePower(id, PowerDeviceD3);
    settle();
    std::vector<ULONG> presented;
    hooks().ioctl = [&](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG code) {
        presented.push_back(code);
        WdfRequestComplete(r, STATUS_SUCCESS);
    };
    auto held = control(*handle, 7, {}, 0);
    EXPECT_FALSE(held->done);
    platform::kernel::Kernel::setDevicePower(id, PowerDeviceD0);
    settle();
    EXPECT_TRUE(held->done);
    EXPECT_EQ(presented, (std::vector<ULONG>{7}));
}
