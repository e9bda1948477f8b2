/*
 * Checks the isochronous request queue against the streaming fixture. init must allocate and
 * format every request slot once, and resize must reformat the blocks for a new packet count.
 * Completions may reach only the slot their context names, and a failed or refused init must leave
 * nothing behind. The pool() counter, read before and after each queue's life, shows that every
 * allocation is returned.
 */
#include "StreamingFixture.h"

using QV::DRV::IsocUSBRequestQueue;
using QV::DRV::tIsocRequest;

namespace {

class QueueTest : public StreamingTest {
protected:
    void SetUp() override {
        StreamingTest::SetUp();
        z = attachStreaming();
        ASSERT_TRUE(engine);
    }
    std::shared_ptr<usbsim::Zentrel> z;
};

// Counts calls of the completion callback; a test that reads it sets it to 0 first.
int completions = 0;
void countCompletion(tIsocRequest&, PWDF_REQUEST_COMPLETION_PARAMS, PVOID) { ++completions; }

}  // namespace

TEST_F(QueueTest, SlotsAreAllocatedOnceAndFormattedAsIsochronousRequestBlocks) {
    const std::int64_t before = pool();
    {
        IsocUSBRequestQueue queue;
        // 32 requests of 8 packets of 1024 bytes: 8192 bytes each, 262144 in all, and a request
        // block of 152 + 12 × 8 = 248 bytes.
        ASSERT_TRUE(queue.init(32, 1024, 8, engine->usbTarget(), engine->inputPipe(), IsocUSBRequestQueue::kTransferIn));
        EXPECT_FALSE(queue.init(32, 1024, 8, engine->usbTarget(), engine->inputPipe(), 1));  // once only
        EXPECT_EQ(queue.bytesPerRequest * queue.requestCount, 262144u);
        EXPECT_EQ(queue.requestBlockSize, 248u);
        EXPECT_GE(pool() - before, 262144);
        const tIsocRequest& slot = queue.slot(3);
        const auto& urb = slot.urb();
        EXPECT_EQ(urb.Hdr.Length, 248);
        EXPECT_EQ(urb.Hdr.Function, URB_FUNCTION_ISOCH_TRANSFER);
        EXPECT_EQ(urb.PipeHandle, WdfUsbTargetPipeWdmGetPipeHandle(engine->inputPipe()));
        EXPECT_EQ(urb.TransferFlags, 1u);
        EXPECT_EQ(urb.TransferBuffer, nullptr);
        EXPECT_EQ(urb.TransferBufferMDL, slot.mdl);
        // Each slot's MDL maps its own 8192-byte stretch of the one data buffer, so slot 3 starts
        // at 24576 and its packet 5 at 5 × 1024 = 5120 within that stretch.
        EXPECT_EQ(MmGetMdlVirtualAddress(slot.mdl), queue.m_pDataBuffer + 3 * 8192);
        EXPECT_EQ(urb.NumberOfPackets, 8u);
        EXPECT_EQ(urb.TransferBufferLength, 8192u);
        EXPECT_EQ(urb.IsoPacket[5].Offset, 5120u);
        EXPECT_EQ(urb.IsoPacket[5].Length, 1024u);
        EXPECT_EQ(ULONG(urb.IsoPacket[5].Status), 0xFFFFFFFFu);
        EXPECT_FALSE(slot.busy);

        UCHAR* data = queue.m_pDataBuffer;
        EXPECT_TRUE(queue.resize(8));  // the same packet count changes nothing
        EXPECT_EQ(queue.m_pDataBuffer, data);
        EXPECT_FALSE(queue.resize(0));
        // Sixteen packets give 152 + 12 × 16 = 344 bytes per block, while the request count stays
        // 32.
        ASSERT_TRUE(queue.resize(16));
        EXPECT_EQ(queue.requestBlockSize, 152u + 12 * 16);
        EXPECT_EQ(queue.requestCount, 32u);
    }
    EXPECT_EQ(pool(), before);
}

TEST_F(QueueTest, CompletionsOfUnknownSlotsAreIgnored) {
    IsocUSBRequestQueue queue;
    ASSERT_TRUE(queue.init(4, 512, 8, engine->usbTarget(), engine->inputPipe(), IsocUSBRequestQueue::kTransferIn));
    queue.setCompletion(countCompletion, nullptr);
    completions = 0;
    WDF_REQUEST_COMPLETION_PARAMS params{};
    // Called directly with slot 1's own request and a context naming slot 1, the callback runs
    // once. Indexes 2 and 99 must be dropped, so the count stays 1.
    IsocUSBRequestQueue::onRequestComplete(queue.slot(1).request, nullptr, &params, nullptr);
    EXPECT_EQ(completions, 1);
    // A context that names another slot, or no slot at all.
    QV::DRV::getIsocUSBRequestContext(queue.slot(1).request)->index = 2;
    IsocUSBRequestQueue::onRequestComplete(queue.slot(1).request, nullptr, &params, nullptr);
    QV::DRV::getIsocUSBRequestContext(queue.slot(1).request)->index = 99;
    IsocUSBRequestQueue::onRequestComplete(queue.slot(1).request, nullptr, &params, nullptr);
    EXPECT_EQ(completions, 1);
    // Restores the context so slot 1's request names its own slot again before the queue is
    // destroyed.
    QV::DRV::getIsocUSBRequestContext(queue.slot(1).request)->index = 1;
}

TEST_F(QueueTest, AFailedInitReleasesEverything) {
    const std::int64_t before = pool();
    for (int skip : {0, 1, 2, 3, 4, 20}) {
        IsocUSBRequestQueue queue;
        // Each pass makes a pool allocation fail at a different point of init. Every failure must
        // leave requestCount 0 and the pool back at its baseline.
        platform::kernel::testing::failPoolAllocations(skip, 1);
        EXPECT_FALSE(queue.init(16, 512, 8, engine->usbTarget(), engine->inputPipe(), 1)) << skip;
        platform::kernel::testing::failPoolAllocations(0, 0);
        EXPECT_EQ(queue.requestCount, 0u);
        EXPECT_EQ(pool(), before) << skip;
    }
    IsocUSBRequestQueue queue;
    EXPECT_FALSE(queue.init(0, 512, 8, engine->usbTarget(), engine->inputPipe(), 1));
    EXPECT_FALSE(queue.init(4, 512, 8, nullptr, engine->inputPipe(), 1));
    // 1024 packets of 0x10000 bytes make 2^26 bytes per request, and 0x10000 requests make 2^42
    // bytes, which no 32-bit size holds.
    EXPECT_FALSE(queue.init(0x10000, 0x10000, 1024, engine->usbTarget(), engine->inputPipe(), 1));  // sizes beyond 32 bits
}
