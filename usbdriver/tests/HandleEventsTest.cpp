// Each handle keeps its own event queue, limit and waiting reads.
#include "ZentrelFixture.h"

namespace {

// Packs v into four bytes, low byte first, the form the queue-limit control takes: u32(2) is {2,
// 0, 0, 0}.
Bytes u32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

using HandleEventsTest = OpenDeviceTest;

}  // namespace

// The first handle keeps at most 2 events and the second 100. The third is never given a limit, so
// it queues nothing while its two reads wait.
TEST_F(HandleEventsTest, LimitsQueuesAndCancelledReadsBelongToTheirHandle) {
    auto second = open();
    auto third = open();
    ASSERT_TRUE(second && third);
    EXPECT_EQ(control(*handle, IOCTL_USB_SET_EVENT_QUEUE_LIMIT, u32(2))->status, 0u);
    EXPECT_EQ(control(*second, IOCTL_USB_SET_EVENT_QUEUE_LIMIT, u32(100))->status, 0u);
    auto waiting = control(*third, IOCTL_USB_READ_EVENTS, {}, 32);
    auto cancelled = control(*third, IOCTL_USB_READ_EVENT, {}, 8);
    // Four events with code 2 and payloads 1 to 4; advancing the simulated clock lets the device
    // deliver them.
    for (std::uint8_t i = 1; i <= 4; ++i) z->sendPacket({2, i});
    advanceMs(10);
    ASSERT_TRUE(waiting->done && cancelled->done) << "both reads of the third handle took the first event";

    // Drains a handle one event at a time. A read that does not finish at once means the queue is
    // empty, so that read is cancelled, must end aborted, and ends the drain.
    auto readAll = [this](platform::DeviceConnection& h) {
        std::vector<Bytes> seen;
        for (;;) {
            auto r = control(h, IOCTL_USB_READ_EVENT, {}, 8);
            if (!r->done) {
                EXPECT_EQ(control(h, IOCTL_USB_CANCEL_EVENT_READS)->status, 0u);
                EXPECT_EQ(r->status, status(STATUS_REQUEST_ABORTED));
                return seen;
            }
            seen.emplace_back(r->output.begin(), r->output.begin() + r->bytes);
        }
    };
    EXPECT_EQ(readAll(*handle), (std::vector<Bytes>{{2, 1}, {2, 2}})) << "limit 2";
    // The second handle still holds all four events, so a read completes at once with the oldest,
    // {2, 1}.
    auto pendingOnSecond = control(*second, IOCTL_USB_READ_EVENT, {}, 8);
    ASSERT_TRUE(pendingOnSecond->done) << "the second handle's queue is untouched by the first's cancel";
    EXPECT_EQ(Bytes(pendingOnSecond->output.begin(), pendingOnSecond->output.begin() + 2), (Bytes{2, 1}));
    EXPECT_EQ(readAll(*third).size(), 0u) << "limit 0 keeps nothing";

    // A cancel on one handle aborts only that handle's reads, and its limit is back to 0.
    auto first = control(*handle, IOCTL_USB_READ_EVENT, {}, 8);
    for (int queued = 0; queued < 3; ++queued)  // events 2, 3 and 4
        EXPECT_TRUE(control(*second, IOCTL_USB_READ_EVENTS, {}, 32)->done);
    // The second handle's queue is empty now, so this read waits, and the cancel on the first
    // handle must leave it pending until {4, 9} arrives; the multi-event read returns that code at
    // offset 16.
    auto stillWaiting = control(*second, IOCTL_USB_READ_EVENTS, {}, 32);
    EXPECT_EQ(control(*handle, IOCTL_USB_CANCEL_EVENT_READS)->status, 0u);
    EXPECT_EQ(first->status, status(STATUS_REQUEST_ABORTED));
    EXPECT_FALSE(stillWaiting->done);
    z->sendPacket({4, 9});
    advanceMs(10);
    ASSERT_TRUE(stillWaiting->done);
    EXPECT_EQ(stillWaiting->output[16], 4);
}
