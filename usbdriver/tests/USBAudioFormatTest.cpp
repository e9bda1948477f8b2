#include "IsocSlotFixture.h"
#include "USBAudioDevice.h"
#include "USBAudioFormat.h"

#include <gtest/gtest.h>

using QV::DRV::AudioBuffer;
using QV::DRV::USBAudioFormat;
using Bytes = std::vector<UCHAR>;

namespace {

// A ring of four channels whose frame f holds sample 0x10000 * f + 0x100 * channel + 0x11.
void ramp(AudioBuffer& ring, ULONG frames) {
    ASSERT_TRUE(ring.init(4, 64));
    for (ULONG f = 0; f < frames; ++f) {
        for (ULONG c = 0; c < 4; ++c) ring.channel[c][ring.write] = LONG(0x10000 * f + 0x100 * c + 0x11);
        ring.advanceWrite(1);
    }
}

}  // namespace

TEST(USBAudioFormatTest, Format2OutputStartsInTheMiddleRowOfHalfOne) {
    AudioBuffer ring;
    ramp(ring, 3);
    IsocSlot out({16, 16});
    ASSERT_TRUE(USBAudioFormat::encodeMovra2(4, out.slot, ring));
    // Frame 0 from position 10: middle and low bytes of channels 1 and 3, markers 1 and 3.
    EXPECT_EQ(out.packet(0), (Bytes{0x01, 0x03, 0x11, 0x11, 1, 3,
                                    // frame 1 from its start: high, middle, low of 0 and 2, markers 0, 2
                                    0x01, 0x01, 0x00, 0x02, 0x11, 0x11, 0, 2,
                                    // and so on, straight across the packet boundary
                                    0x01, 0x01}));
    EXPECT_EQ(out.packet(1)[0], 0x01);  // middle byte of channel 1, frame 1
    EXPECT_EQ(ring.read, 2u);           // frame 2's first bytes closed the request
}

TEST(USBAudioFormatTest, Format2InputMarkersAreInvertedAndAMismatchFails) {
    // The stream from the marker row of half 0: markers 1, 3, then half 1 of channels 1 and 3
    // with markers 0 and 2, then a whole frame.
    const Bytes frame = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 3, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 2};
    Bytes stream = {1, 3, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 2};
    stream.insert(stream.end(), frame.begin(), frame.begin() + 6);
    stream.insert(stream.end(), frame.begin() + 6, frame.end());
    IsocSlot in({16, 10}, 512);
    in.setPacket(0, Bytes(stream.begin(), stream.begin() + 16));
    in.setPacket(1, Bytes(stream.begin() + 16, stream.end()));
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(4, 8));
    ASSERT_TRUE(USBAudioFormat::decodeMovra2(4, in.slot, ring));
    EXPECT_EQ(ring.available(), 2u);
    EXPECT_EQ(ring.channel[1][0], -1);  // 0xFFFFFF sign-extended
    EXPECT_EQ(ring.channel[3][0], 0);
    EXPECT_EQ(ring.channel[0][1], 0x12569A);
    EXPECT_EQ(ring.channel[2][1], 0x3478BC);
    EXPECT_EQ(ring.channel[1][1], -1);

    IsocSlot wrong({16}, 512);
    wrong.setPacket(0, {0, 2, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0});  // output markers
    ring.clear(0);
    EXPECT_FALSE(USBAudioFormat::decodeMovra2(4, wrong.slot, ring));
    EXPECT_EQ(ring.write, 0u);
}

TEST(USBAudioFormatTest, DecodersSkipFailedPacketsAndTestFullnessOncePerRequest) {
    IsocSlot in({4, 4, 4}, 512);
    for (ULONG i = 0; i < 3; ++i) in.setPacket(i, {0, UCHAR(i + 1), UCHAR(i + 7), 0});
    in.urb().IsoPacket[1].Status = USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(1, 4));
    ASSERT_TRUE(USBAudioFormat::decodePCM24(1, in.slot, ring));
    EXPECT_EQ(ring.available(), 2u);
    EXPECT_EQ(ring.channel[0][0], 0x0701);
    EXPECT_EQ(ring.channel[0][1], 0x0903);

    // A full ring fails before anything is read.
    ring.advanceWrite(1);
    ASSERT_TRUE(ring.full());
    EXPECT_FALSE(USBAudioFormat::decodePCM24(1, in.slot, ring));
    EXPECT_EQ(ring.write, 3u);
    // One free frame passes the test, and the request's frames are then written even past
    // the read index: the test is once per request.
    ring.advanceRead(1);
    ASSERT_TRUE(USBAudioFormat::decodePCM24(1, in.slot, ring));
    EXPECT_EQ(ring.write, 1u);
    EXPECT_EQ(ring.read, 1u);
}

TEST(USBAudioFormatTest, SamplesInFormats3And129AndTheirRoundTrip) {
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(2, 8));
    ring.channel[0][0] = -1;
    ring.channel[1][0] = 0x123456;
    ring.advanceWrite(1);
    IsocSlot pcm({8});
    ASSERT_TRUE(USBAudioFormat::encodePCM24(2, pcm.slot, ring));
    EXPECT_EQ(pcm.packet(0), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x56, 0x34, 0x12}));
    ring.read = 0;
    IsocSlot m3({8});
    ASSERT_TRUE(USBAudioFormat::encodeMovra3(2, m3.slot, ring));
    EXPECT_EQ(m3.packet(0), (Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x01}));

    AudioBuffer back;
    ASSERT_TRUE(back.init(2, 8));
    ASSERT_TRUE(USBAudioFormat::decodeMovra3(2, m3.slot, back));
    ASSERT_TRUE(USBAudioFormat::decodePCM24(2, pcm.slot, back));
    EXPECT_EQ(back.available(), 2u);
    for (ULONG f = 0; f < 2; ++f) {
        EXPECT_EQ(back.channel[0][f], -1);
        EXPECT_EQ(back.channel[1][f], 0x123456);
    }
    // A frame cut off at the end of a packet is not counted.
    IsocSlot cut({6});
    cut.setPacket(0, {0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34});
    back.clear(0);
    ASSERT_TRUE(USBAudioFormat::decodeMovra3(2, cut.slot, back));
    EXPECT_EQ(back.available(), 0u);
    m3.data()[3] = 1;  // channel 0 marked as channel 1
    EXPECT_FALSE(USBAudioFormat::decodeMovra3(2, m3.slot, back));
}

TEST(USBAudioFormatTest, EncodersFailOnAnEmptyRingBeforeWriting) {
    for (ULONG format : {0u, 2u, 3u, 129u}) {
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(4, 8));
        IsocSlot out({16});
        std::fill(out.data().begin(), out.data().end(), 0xEE);
        EXPECT_FALSE(USBAudioFormat::encode(format, 4, out.slot, ring)) << format;
        EXPECT_EQ(out.data()[0], 0xEE) << format;
    }
    AudioBuffer ring;
    ASSERT_TRUE(ring.init(4, 8));
    IsocSlot out({16});
    EXPECT_FALSE(USBAudioFormat::encode(7, 4, out.slot, ring));
    EXPECT_FALSE(USBAudioFormat::decode(7, 4, out.slot, ring));
}

TEST(USBAudioFormatTest, SilencePerFormat) {
    IsocSlot m2({16, 0, 32});
    std::fill(m2.data().begin(), m2.data().end(), 0xEE);
    USBAudioFormat::writeSilence(2, 4, m2.slot);
    EXPECT_EQ(m2.packet(0), (Bytes{0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(m2.packet(2)[20], 1);
    EXPECT_EQ(m2.packet(2)[29], 2);

    IsocSlot m3({16});
    USBAudioFormat::writeSilence(3, 4, m3.slot);
    EXPECT_EQ(m3.packet(0), (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));

    for (ULONG format : {0u, 129u}) {
        IsocSlot s({16});
        USBAudioFormat::writeSilence(format, 4, s.slot);
        EXPECT_EQ(s.urb().TransferBufferLength, 0u);
    }
}

// The engine's spread of an output request's frames over its packets.
TEST(USBAudioFormatTest, FramesSpreadOverPacketsInFixedPoint) {
    struct Case {
        ULONG frames, packets, packetSize;
        std::vector<ULONG> perPacket;
        ULONG dropped;
    };
    const Case cases[] = {
        {7, 8, 512, {0, 1, 1, 1, 1, 1, 1, 1}, 0},
        {48, 8, 512, {6, 6, 6, 6, 6, 6, 6, 6}, 0},
        {44, 8, 512, {5, 6, 5, 6, 5, 6, 5, 6}, 0},
        {50, 4, 512, {12, 13, 12, 13}, 0},
        {320, 8, 512, {32, 32, 32, 32, 32, 32, 32, 32}, 64},
        {0, 8, 512, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        IsocSlot slot(std::vector<ULONG>(c.packets, 0));
        ULONG dropped = 99;
        const ULONG carried = QV::DRV::USBAudioDevice::spreadFrames(slot.slot, c.frames, 16, c.packetSize, &dropped);
        std::vector<ULONG> got;
        ULONG offset = 0;
        for (ULONG i = 0; i < c.packets; ++i) {
            got.push_back(slot.urb().IsoPacket[i].Length / 16);
            EXPECT_EQ(slot.urb().IsoPacket[i].Offset, offset);
            offset += slot.urb().IsoPacket[i].Length;
        }
        EXPECT_EQ(got, c.perPacket) << c.frames;
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(carried, c.frames - c.dropped);
        EXPECT_EQ(slot.urb().TransferBufferLength, offset);
    }
}
