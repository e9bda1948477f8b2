/*
 * Checks how applyBufferSizePreset fills a fresh tStreamingSettings from a preset index, sample
 * rate and USB buffer length, and when it returns false. The stored preset index, frame count and
 * USB milliseconds are compared with expected values. A last check confirms that
 * fitProcessBufferToUsbBuffer then finds nothing left to change.
 */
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
    // Frames scale with the rate, for example preset 5 is 192 at 48000 and 768 at 192000. An index
    // past the end, even 0x7FFFFFFF, is stored as that rate's last index, and each such case
    // expects 4096 frames. A USB length of 0 is expected to be stored as 1 ms.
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
    EXPECT_TRUE(applyBufferSizePreset(s, -1, 96000, 1));
    EXPECT_EQ(s.bufferFrames, 64u);
    EXPECT_EQ(s.presetIndex, -1);
    EXPECT_EQ(s.usbBufferMs, 1u);
    s.bufferFrames = 5000;
    EXPECT_TRUE(applyBufferSizePreset(s, -1, 96000, 3));
    EXPECT_EQ(s.bufferFrames, 5000u);

    tStreamingSettings odd;
    odd.presetIndex = 3;
    // At 32000 Hz the call fails, and the old preset index must still be there.
    EXPECT_FALSE(applyBufferSizePreset(odd, 2, 32000, 2));
    EXPECT_EQ(odd.bufferFrames, 1024u);
    EXPECT_EQ(odd.presetIndex, 3);

    tStreamingSettings tooLong;
    EXPECT_FALSE(applyBufferSizePreset(tooLong, 2, 48000, 5));
    EXPECT_EQ(tooLong.bufferFrames, 0u);
    EXPECT_EQ(tooLong.usbBufferMs, 0u);
}

// A process buffer of which one USB request completes more than two periods is raised to the
// family's smallest preset that holds the whole request; two periods a request or fewer stay.
TEST(BufferSizePresetTest, AProcessBufferTooShortForTheUsbBufferIsRaised) {
    struct Case {
        std::int32_t preset;
        std::uint32_t frames;  // of a custom size
        std::uint32_t rate, ms;
        std::int32_t storedPreset;
        std::uint32_t storedFrames;
    };
    // At 48000 Hz, 4 ms is 192 frames. Preset 1 holds 48 frames, so one request spans 4 periods
    // and the preset is raised to 5 (192 frames). Preset 3 holds 96 frames, which is 2 periods, so
    // it stays.
    const Case cases[] = {
        {1, 0, 48000, 4, 5, 192},   {2, 0, 48000, 4, 5, 192},    {3, 0, 48000, 4, 3, 96},     {2, 0, 48000, 3, 5, 192},
        {1, 0, 48000, 2, 1, 48},    {0, 0, 48000, 2, 3, 96},     {0, 0, 48000, 1, 0, 32},     {2, 0, 44100, 3, 5, 192},
        {1, 0, 44100, 2, 1, 48},    {0, 0, 44100, 2, 3, 96},     {1, 0, 96000, 3, 5, 384},    {0, 0, 96000, 2, 3, 192},
        {1, 0, 96000, 2, 1, 96},    {0, 0, 192000, 2, 3, 384},   {1, 0, 192000, 2, 1, 192},   {0, 0, 192000, 1, 0, 128},
        {-1, 40, 48000, 4, 5, 192}, {-1, 100, 48000, 4, -1, 100}, {1, 0, 88200, 4, 5, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " (" << c.frames << "), " << c.rate << " Hz, "
                                        << c.ms << " ms");
        tStreamingSettings s;
        s.bufferFrames = c.frames;
        EXPECT_TRUE(applyBufferSizePreset(s, c.preset, c.rate, c.ms));
        EXPECT_EQ(s.presetIndex, c.storedPreset);
        EXPECT_EQ(s.bufferFrames, c.storedFrames);
        EXPECT_EQ(s.usbBufferMs, c.ms);
        // Once the settings are fitted, a second fit returns false.
        EXPECT_FALSE(fitProcessBufferToUsbBuffer(s, c.rate)) << "the rule's result needs no second step";
    }
}
