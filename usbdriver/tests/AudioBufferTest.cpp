#include "AudioBuffer.h"
#include "Lib.h"
#include "platform/kernel/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using QV::DRV::AudioBuffer;
using QV::DRV::SharedAudioBuffer;
using QV::DRV::tSharedBufferMapping;

namespace {

void fill(AudioBuffer& ring, ULONG frames, LONG value) {
    for (ULONG i = 0; i < frames; ++i) {
        for (ULONG k = 0; k < ring.channels; ++k) ring.channel[k][ring.write] = value;
        ring.advanceWrite(1);
    }
}

// A shared buffer of 2 inputs and 4 outputs whose output samples are 1000 * (channel + 1) +
// frame, in every period slot.
struct SharedBuffer {
    explicit SharedBuffer(ULONG frames) : bytes(SharedAudioBuffer::sizeFor(frames, 2, 4) / 4) {
        map = {reinterpret_cast<SharedAudioBuffer*>(bytes.data()), frames, 2, 4};
        map.buffer->bufferFrames = frames;
        map.buffer->outputChannelMask = 0xF;
        for (ULONG p = 0; p < 4; ++p)
            for (ULONG c = 0; c < 4; ++c)
                for (ULONG f = 0; f < frames; ++f) map.outputBlock(p, c)[f] = LONG(1000 * (c + 1) + f);
    }
    std::vector<LONG> bytes;
    tSharedBufferMapping map;
};

}  // namespace

TEST(AudioBufferTest, InitLimitsAndReinitialisation) {
    AudioBuffer ring;
    EXPECT_FALSE(ring.init(17, 100));
    EXPECT_FALSE(ring.init(2, 2));
    ASSERT_TRUE(ring.init(2, 3));
    fill(ring, 2, 5);
    EXPECT_TRUE(ring.full());
    EXPECT_EQ(ring.available(), 2u);

    // The same shape keeps the arrays and their samples, but empties the ring.
    LONG* before = ring.channel[0];
    ASSERT_TRUE(ring.init(2, 3));
    EXPECT_EQ(ring.channel[0], before);
    EXPECT_EQ(ring.channel[0][0], 5);
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(ring.init(0, 10));
    EXPECT_EQ(ring.channel[0], nullptr);
}

TEST(AudioBufferTest, AFailedAllocationReleasesWhatWasAllocated) {
    const auto inUse = platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag);
    AudioBuffer ring;
    platform::kernel::testing::failPoolAllocations(2, 1);
    EXPECT_FALSE(ring.init(4, 64));
    platform::kernel::testing::failPoolAllocations(0, 0);
    EXPECT_EQ(platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag), inUse);
    EXPECT_EQ(ring.channels, 0u);
}

TEST(AudioBufferTest, ClearLeavesSilenceReadyToTake) {
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(2, 8));
    fill(ring, 5, 7);
    ring.clear(3);
    EXPECT_EQ(ring.read, 0u);
    EXPECT_EQ(ring.available(), 3u);
    EXPECT_EQ(ring.channel[1][4], 0);
    ring.write = 5;
    ring.clear(8);  // the capacity itself is no write position
    EXPECT_EQ(ring.write, 5u);
}

TEST(AudioBufferTest, CopyFromOutputHonoursTheMaskAndWraps) {
    SharedBuffer sb(4);
    sb.map.buffer->outputChannelMask = 0x5;  // channels 0 and 2 play
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(4, 10));
    ring.read = ring.write = 8;
    ring.copyFromOutput(sb.map, 1);
    EXPECT_EQ(ring.write, 2u);
    EXPECT_EQ(ring.channel[0][8], 1000);
    EXPECT_EQ(ring.channel[0][1], 1003);  // wrapped to the start
    EXPECT_EQ(ring.channel[2][9], 3001);
    EXPECT_EQ(ring.channel[1][8], 0);     // mask bit clear: silence
    EXPECT_EQ(ring.channel[3][0], 0);
}

TEST(AudioBufferTest, CopyFromOutputDropsAPeriodThatWouldOverrunOrNeverFit) {
    platform::kernel::testing::clearDebugOutput();
    QV::DRV::Lib::debugLevel = 1;
    SharedBuffer sb(4);
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(4, 10));
    ring.read = 1;
    ring.write = 8;  // wrapping 2 frames would overwrite frame 1, not yet taken
    ring.copyFromOutput(sb.map, 0);
    EXPECT_EQ(ring.write, 8u);
    EXPECT_NE(platform::kernel::testing::debugOutput().find("output buffer overrun! (capacity: 9, available: 2, needed: 4)"),
              std::string::npos);

    AudioBuffer small;
    ASSERT_TRUE(small.init(4, 4));
    small.copyFromOutput(sb.map, 0);
    EXPECT_EQ(small.write, 0u);
    EXPECT_NE(platform::kernel::testing::debugOutput().find("output buffer too large! (capacity: 3, needed: 4)"),
              std::string::npos);
    QV::DRV::Lib::debugLevel = 0;
}

// A period of 4 frames into a ring of capacity 10 (9 frames at most): it goes in only when the
// frames not yet taken leave room for it whole, whether or not the copy wraps.
TEST(AudioBufferTest, CopyFromOutputRefusesEveryPeriodWithoutRoom) {
    struct Case {
        ULONG read, write;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},   // empty
        {5, 2, false},  // no wrap, would write over frame 5
        {6, 2, false},  // no wrap, would fill the ring to write == read (empty again)
        {7, 2, true},   // no wrap, exactly room for 4
        {1, 8, false},  // wraps into frame 1
        {2, 8, false},  // wraps up to the read index
        {3, 8, true},   // wraps, exactly room for 4
        {9, 8, false},  // full
    };
    SharedBuffer sb(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << c.read << ", write " << c.write);
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(4, 10));
        ring.read = c.read;
        ring.write = c.write;
        const LONG unread = -7;
        for (ULONG k = 0; k < 4; ++k) std::fill_n(ring.channel[k], 10, unread);
        EXPECT_EQ(ring.copyFromOutput(sb.map, 0), c.fits);
        EXPECT_EQ(ring.write, c.fits ? (c.write + 4) % 10 : c.write);
        EXPECT_EQ(ring.read, c.read);
        if (!c.fits) {
            EXPECT_EQ(ring.channel[0][c.read], unread) << "an unread frame was overwritten";
        }
    }
}

// The decoded input of a request goes to every client: each copy starts at the client's write
// index, whichever of the two rings wraps.
TEST(AudioBufferTest, AppendFromCopiesEveryFrameAcrossBothWraps) {
    struct Case {
        ULONG srcRead, frames, write;
    };
    const Case cases[] = {{0, 5, 0}, {6, 5, 0}, {0, 5, 7}, {6, 5, 8}, {9, 9, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source from " << c.srcRead << ", " << c.frames << " frames to " << c.write);
        AudioBuffer src, ring;
        ASSERT_TRUE(src.init(2, 10));
        ASSERT_TRUE(ring.init(3, 11));
        src.read = src.write = c.srcRead;
        for (ULONG i = 0; i < c.frames; ++i, src.advanceWrite(1))
            for (ULONG k = 0; k < 2; ++k) src.channel[k][src.write] = LONG(100 * k + i);
        ring.read = ring.write = c.write;
        EXPECT_TRUE(ring.appendFrom(src));
        EXPECT_EQ(ring.available(), c.frames);
        EXPECT_EQ(src.available(), c.frames) << "the source keeps its frames for the next client";
        for (ULONG i = 0; i < c.frames; ++i)
            for (ULONG k = 0; k < 2; ++k) EXPECT_EQ(ring.channel[k][(c.write + i) % 11], LONG(100 * k + i));
    }
    AudioBuffer src, full;
    ASSERT_TRUE(src.init(2, 10));
    ASSERT_TRUE(full.init(2, 4));
    full.advanceWrite(3);
    EXPECT_TRUE(full.appendFrom(src)) << "nothing to copy";
    src.advanceWrite(2);
    EXPECT_FALSE(full.appendFrom(src));
    EXPECT_EQ(full.write, 3u);
}

// Each client counts as the device would play it alone, its low 24 bits as a signed value; the
// sum is clamped once, after the last client, and wraps for no number of clients.
TEST(AudioBufferTest, MixAddsWhatEachClientIsHeardAsAndClampsOnlyTheSum) {
    struct Case {
        std::vector<LONG> clients;
        LONG result;
    };
    const std::vector<LONG> fullScale(257, 0x7FFFFF);
    const Case cases[] = {
        {{0x7FFFFF, 0x7FFFFF, 0x7FFFFF}, 0x7FFFFF},
        {{-0x800000, -0x800000, 0}, -0x800000},
        {{0x7FFFFF, 1, -5}, 0x7FFFFB},  // the sum of the first two is over full scale, not clamped
        {{0x7FFFFF, 1, 0}, 0x7FFFFF},
        {{0x7FFFFFFF, 0, 0}, -1},      // heard as its low 24 bits, alone or mixed
        {{0x7FFFFFFF}, -1},
        {{0x00FFFFFF, 1}, 0},
        {{0x00800000, 0x00800000}, -0x800000},
        {{LONG(0xFF7FFFFF), 0}, 0x7FFFFF},
        {fullScale, 0x7FFFFF},  // past what 32 bits hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clients.size() << " clients, the first " << c.clients[0]);
        const ULONG count = ULONG(c.clients.size());
        AudioBuffer mixRing;
        std::vector<AudioBuffer> sources(count);
        ASSERT_TRUE(mixRing.initMix(2, 16));
        mixRing.clear(1);
        for (ULONG i = 0; i < count; ++i) {
            ASSERT_TRUE(sources[i].init(2, 16));
            fill(sources[i], 4, c.clients[i]);
        }
        for (ULONG i = 0; i + 1 < count; ++i) mixRing.mix(sources[i], 4, i, count);
        EXPECT_EQ(mixRing.available(), 1u);  // nothing published before the last client
        mixRing.mix(sources[count - 1], 4, count - 1, count);
        EXPECT_EQ(mixRing.available(), 5u);
        EXPECT_EQ(mixRing.channel[0][0], 0);  // the silent frame ahead of the mix stays
        EXPECT_EQ(mixRing.channel[0][1], c.result);
        EXPECT_EQ(mixRing.channel[1][4], c.result);
        for (auto& s : sources) EXPECT_TRUE(s.empty());
    }
}

TEST(AudioBufferTest, MixOfAWrappedSourceAndAClientUnderrun) {
    AudioBuffer mixRing, a, b;
    ASSERT_TRUE(mixRing.initMix(1, 16));
    ASSERT_TRUE(a.init(1, 8));
    ASSERT_TRUE(b.init(1, 8));
    a.read = a.write = 6;
    for (LONG v : {1, 2, 3, 4}) {
        a.channel[0][a.write] = v;
        a.advanceWrite(1);
    }
    fill(b, 2, 100);  // fewer than the 4 frames asked for
    mixRing.mix(a, 4, 0, 2);
    mixRing.mix(b, 4, 1, 2);
    // The late client adds nothing and keeps its frames; the write index still moves on.
    EXPECT_EQ(mixRing.available(), 4u);
    EXPECT_EQ(b.available(), 2u);
    for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(mixRing.channel[0][i], LONG(i + 1));
}

// The first client late: the ring still moves its pending frames to the start (the next clients
// add at the write index, which must leave room for them) and the others sum onto silence.
TEST(AudioBufferTest, AFirstClientUnderrunMixesTheOthersOntoSilence) {
    AudioBuffer mixRing, late, onTime, last;
    ASSERT_TRUE(mixRing.initMix(1, 16));
    ASSERT_TRUE(late.init(1, 8));
    ASSERT_TRUE(onTime.init(1, 8));
    ASSERT_TRUE(last.init(1, 8));
    mixRing.read = mixRing.write = 14;
    std::fill_n(mixRing.channel[0], 16, 0x7777);
    fill(late, 1, 100);
    fill(onTime, 6, 0x500000);
    fill(last, 2, 1);  // late as well: the sums are clamped all the same
    mixRing.mix(late, 6, 0, 3);
    mixRing.mix(onTime, 6, 1, 3);
    mixRing.mix(last, 6, 2, 3);
    EXPECT_EQ(mixRing.read, 0u);
    EXPECT_EQ(mixRing.available(), 6u);
    for (ULONG i = 0; i < 6; ++i) EXPECT_EQ(mixRing.channel[0][i], 0x500000);
    EXPECT_EQ(late.available(), 1u);
}

TEST(AudioBufferTest, MixMovesPendingFramesToTheStartAndNeverRunsPastTheEnd) {
    AudioBuffer mixRing, src;
    ASSERT_TRUE(mixRing.initMix(1, 8));
    ASSERT_TRUE(src.init(1, 8));
    mixRing.read = 6;
    mixRing.write = 1;  // frames 6, 7 and 0 pending, wrapped
    mixRing.channel[0][6] = 60;
    mixRing.channel[0][7] = 70;
    mixRing.channel[0][0] = 80;
    fill(src, 5, 9);
    mixRing.mix(src, 5, 0, 1);
    // 3 pending and 5 new frames exceed the 7 a ring of 8 holds: the oldest gives way.
    EXPECT_EQ(mixRing.read, 0u);
    EXPECT_EQ(mixRing.available(), 7u);
    EXPECT_EQ(mixRing.channel[0][0], 70);
    EXPECT_EQ(mixRing.channel[0][1], 80);
    EXPECT_EQ(mixRing.channel[0][6], 9);
}
