// The Audio Settings page's arithmetic on driver values, including values no sane driver sends.
#include "QV/DRV/GUI/AudioSettingsValues.h"
#include "QV/DRV/GUI/ModelTraits.h"

#include <gtest/gtest.h>

#include <limits>

using namespace QV::DRV::GUI;

namespace {

std::vector<std::uint32_t> framesOf(const std::vector<tBufferPreset>& presets) {
    std::vector<std::uint32_t> frames;
    for (const tBufferPreset& p : presets) frames.push_back(p.frames);
    return frames;
}

TEST(AudioSettingsValuesTest, EachRateFamilyOffersNinePresetsWithoutTheOddSizes) {
    struct Case {
        std::uint32_t rate;
        std::vector<std::uint32_t> frames;
    } cases[] = {
        {44100, {32, 48, 64, 96, 128, 192, 256, 512, 1024}},
        {48000, {32, 48, 64, 96, 128, 192, 256, 512, 1024}},
        {88200, {64, 96, 128, 192, 256, 384, 512, 1024, 2048}},
        {96000, {64, 96, 128, 192, 256, 384, 512, 1024, 2048}},
        {192000, {128, 192, 256, 384, 512, 768, 1024, 2048, 4096}},
    };
    for (const Case& c : cases) EXPECT_EQ(framesOf(offeredBufferPresets(c.rate)), c.frames) << c.rate;
    // The positions are those of the rate's presets, so the driver gets the same size back.
    std::vector<std::int32_t> positions;
    for (const tBufferPreset& p : offeredBufferPresets(48000)) positions.push_back(p.position);
    EXPECT_EQ(positions, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 8, 10}));
}

TEST(AudioSettingsValuesTest, TheUsbBufferNeedsTheFirstPresetThatHoldsIt) {
    struct Case {
        std::uint32_t ms, rate;
        std::uint64_t frames;
        std::int32_t position;  // -1: none fits
        std::uint32_t presetFrames;
    } cases[] = {
        {4, 48000, 192, 5, 192},   {3, 96000, 288, 5, 384},  {1, 48000, 48, 1, 48},
        {3, 44100, 132, 5, 192},   {4, 192000, 768, 5, 768}, {1, 192000, 192, 1, 192},
        {20, 192000, 3840, 10, 4096},
        {100, 192000, 19200, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usbBufferFrames(c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;
        auto preset = firstPresetHolding(c.rate, c.frames);
        if (c.position < 0) {
            EXPECT_FALSE(preset) << c.ms << " ms at " << c.rate;
            continue;
        }
        ASSERT_TRUE(preset) << c.ms << " ms at " << c.rate;
        EXPECT_EQ(preset->position, c.position);
        EXPECT_EQ(preset->frames, c.presetFrames);
    }
    // Driver values whose product does not fit 32 bits.
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(usbBufferFrames(kMax, kMax), std::uint64_t{kMax} * kMax / 1000);
    EXPECT_FALSE(firstPresetHolding(48000, usbBufferFrames(kMax, 48000)));
}

TEST(AudioSettingsValuesTest, OutputLatencyIsANumberOfMillisecondsOrNoValue) {
    struct Case {
        LatencyInfoBlock info;
        const char16_t* text;
    } cases[] = {
        {{48000, 192, 0, 192}, u"8.0 ms"},
        {{44100, 64, 0, 100}, u"3.7 ms"},
        {{192000, 4096, 0, 1000}, u"26.5 ms"},
        // Before the first poll the rate is still zero: no inf, no NaN.
        {{0, 192, 0, 192}, u"-"},
        {{0, 0, 0, 0}, u"-"},
        // The two frame counts are added without wrapping to 0 (single precision rounds the
        // quotient 89478485.3 to its nearest float).
        {{48000, 0x80000000u, 0, 0x80000000u}, u"89478488.0 ms"},
    };
    for (const Case& c : cases) EXPECT_EQ(outputLatencyText(c.info), c.text) << c.info.sampleRate;
}

TEST(AudioSettingsValuesTest, DriverStatesOutsideTheTableHaveNoName) {
    EXPECT_EQ(driverStateText(0), u"Idle");
    EXPECT_EQ(driverStateText(1), u"Streaming");
    EXPECT_EQ(driverStateText(2), u"Panic");
    for (std::uint32_t state : {3u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(driverStateText(state), u"-") << state;
}

}  // namespace
