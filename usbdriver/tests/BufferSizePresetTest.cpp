#include "BufferSizeTable.h"
#include "StreamingSettings.h"

#include <gtest/gtest.h>

using QV::DRV::tStreamingSettings;

TEST(BufferSizePresetTest, PresetsCountWithinTheRateFamily) {
    struct Case {
        std::int32_t preset;
        std::uint32_t rate;
        std::int32_t storedPreset;
        std::uint32_t frames;
    };
    const Case cases[] = {
        {5, 48000, 5, 192},     {5, 96000, 5, 384},     {5, 192000, 5, 768},  {20, 96000, 12, 4096},
        {20, 192000, 10, 4096}, {20, 48000, 14, 4096},  {11, 44100, 11, 1526}, {9, 96000, 9, 1526},
        {0, 88200, 0, 64},      {0x7FFFFFFF, 44100, 14, 4096},
    };
    for (const Case& c : cases) {
        tStreamingSettings s;
        EXPECT_TRUE(applyBufferSizePreset(s, c.preset, c.rate, 0));
        EXPECT_EQ(s.presetIndex, c.storedPreset) << c.preset << " at " << c.rate;
        EXPECT_EQ(s.bufferFrames, c.frames) << c.preset << " at " << c.rate;
        EXPECT_EQ(s.usbBufferMs, 1u);
    }
}

TEST(BufferSizePresetTest, CustomSizesUnknownRatesAndUsbBuffers) {
    tStreamingSettings s;
    s.bufferFrames = 40;
    EXPECT_TRUE(applyBufferSizePreset(s, -1, 96000, 3));
    EXPECT_EQ(s.bufferFrames, 64u);
    EXPECT_EQ(s.presetIndex, -1);
    EXPECT_EQ(s.usbBufferMs, 3u);
    s.bufferFrames = 5000;
    EXPECT_TRUE(applyBufferSizePreset(s, -1, 96000, 3));
    EXPECT_EQ(s.bufferFrames, 5000u);

    tStreamingSettings odd;
    odd.presetIndex = 3;
    EXPECT_FALSE(applyBufferSizePreset(odd, 2, 32000, 2));
    EXPECT_EQ(odd.bufferFrames, 1024u);
    EXPECT_EQ(odd.presetIndex, 3);

    tStreamingSettings tooLong;
    EXPECT_FALSE(applyBufferSizePreset(tooLong, 2, 48000, 5));
    EXPECT_EQ(tooLong.bufferFrames, 0u);
    EXPECT_EQ(tooLong.usbBufferMs, 0u);
}
