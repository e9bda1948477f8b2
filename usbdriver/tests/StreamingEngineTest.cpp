#include "StreamingFixture.h"

using QV::DRV::eStreamingState;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct RateCase {
    ULONG rate;
    std::uint8_t code;
    std::uint16_t size;  // 4 channels, format 2
};
const RateCase kRates[] = {{44100, 0, 112}, {48000, 1, 112}, {88200, 4, 208}, {96000, 2, 224}, {192000, 3, 432}};

}  // namespace

TEST_F(StreamingTest, StartsAndStopsAtEveryRateWithEveryUsbBuffer) {
    auto z = attachStreaming();
    ASSERT_TRUE(engine);
    for (const RateCase& r : kRates) {
        for (ULONG ms = 1; ms <= 4; ++ms) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz, " << ms << " ms");
            engine->configure(r.rate, ms);
            const std::uint32_t frameAtStart = bus->currentFrame();
            ASSERT_EQ(start(), STATUS_SUCCESS);
            EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
            EXPECT_EQ(z->messages().back(), (Bytes{9, r.code, 2, std::uint8_t(r.size & 0xFF), std::uint8_t(r.size >> 8), 1}));
            EXPECT_EQ(engine->readsInFlight(), 7);
            advanceMs(300);
            const auto& stats = z->audio().stats();
            // The first read 100 frames after the start command was answered; reads back to back.
            EXPECT_GE(stats.firstInputStart, frameAtStart + 100);
            EXPECT_LE(stats.firstInputStart, frameAtStart + 103);
            EXPECT_EQ(stats.inputGaps, 0u);
            EXPECT_EQ(engine->readsInFlight(), 7);
            // Each output goes usbBufferMs + 2 frames after its read's start.
            EXPECT_EQ(stats.firstOutputStart, stats.firstInputStart + ms + 2);
            EXPECT_GT(stats.outputTransfers, 180u / ms);
            EXPECT_EQ(stats.markerMismatches, 0u);
            EXPECT_EQ(stats.longestOutputPacket, (r.rate + 7999) / 8000 * 16);
            ASSERT_EQ(stop(), STATUS_SUCCESS);
            EXPECT_EQ(z->messages().back(), (Bytes{9, 255, 0, 0, 0, 1}));
            EXPECT_FALSE(z->streaming());
            EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
            const auto counters = engine->counters();
            EXPECT_EQ(counters.inputUSBErrors + counters.outputUSBErrors + counters.dataErrors, 0u);
        }
    }
    // The device saw Starting while it was told to start and Stopping while it was told to stop.
    for (auto s : engine->statesAtDeviceStart) EXPECT_EQ(s, QV::DRV::Starting);
    for (auto s : engine->statesAtDeviceStop) EXPECT_EQ(s, QV::DRV::Stopping);
    EXPECT_EQ(engine->statesAtDeviceStart.size(), 20u);
}

TEST_F(StreamingTest, StartAndStopAreIdempotent) {
    auto z = attachStreaming();
    const size_t before = z->messages().size();
    EXPECT_EQ(stop(), STATUS_SUCCESS);  // stopped: nothing is sent
    EXPECT_EQ(z->messages().size(), before);
    ASSERT_EQ(start(), STATUS_SUCCESS);
    EXPECT_EQ(start(), STATUS_SUCCESS);  // running: nothing is sent
    EXPECT_EQ(z->messages().size(), before + 1);
    EXPECT_EQ(stop(), STATUS_SUCCESS);
}

TEST_F(StreamingTest, AStartThatFailsPartWayLeavesTheEngineStopped) {
    auto z = attachStreaming();
    const size_t before = z->messages().size();

    // An unknown rate fails before anything is sent.
    engine->editSettings().sampleRate = 32000;
    EXPECT_EQ(start(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    EXPECT_EQ(z->messages().size(), before);

    // A device that does not answer the start command.
    engine->configure(48000, 1);
    z->faults().silentCodes.insert(9);
    EXPECT_EQ(start(), STATUS_IO_TIMEOUT);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    z->faults().silentCodes.clear();

    // A queue that cannot be resized.
    engine->configure(48000, 3);
    platform::kernel::testing::failPoolAllocations(0, 1);
    EXPECT_EQ(start(), STATUS_INSUFFICIENT_RESOURCES);
    platform::kernel::testing::failPoolAllocations(0, 0);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);

    // Later starts really start, later stops stop.
    ASSERT_EQ(start(), STATUS_SUCCESS);
    advanceMs(150);
    EXPECT_GT(z->audio().stats().inputTransfers, 10u);
    EXPECT_EQ(stop(), STATUS_SUCCESS);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
}
