// The latency the engine reports against a round trip measured through the device's loopback by
// a user client that answers each input period at once.
#include "EngineFixture.h"

#include <iostream>

namespace {

constexpr LONG kImpulse = 0x123456;

class EngineLatencyTest : public EngineTest {};

}  // namespace

TEST_F(EngineLatencyTest, ReportedLatencyIsTheMeasuredRoundTripLessTheDevicesDelay) {
    struct Case {
        ULONG rate;
        BufferSettingsBlock buffers;
    };
    const Case cases[] = {
        {48000, {5, 0, 1}}, {48000, {3, 0, 1}}, {48000, {8, 0, 2}}, {44100, {5, 0, 4}}, {96000, {5, 0, 1}},
        {192000, {4, 0, 3}}, {48000, {-1, 100, 1}}, {48000, {3, 0, 4}},
        // Too short for their USB buffers: streamed at the preset the driver raises them to.
        {48000, {1, 0, 4}}, {48000, {2, 0, 4}}, {96000, {1, 0, 3}}, {192000, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, preset " << c.buffers.presetIndex << ", " << c.buffers.usbBufferMs << " ms");
        auto z = attachEngine();
        auto settingsHandle = open();
        ASSERT_EQ(guardedCall(*settingsHandle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(c.rate), 0).status, 0u);
        ASSERT_EQ(guardedCall(*settingsHandle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(c.buffers), 0).status, 0u);
        const ULONG deviceDelay = c.rate / 200;  // 5 ms
        z->audio().setLoopback(true, deviceDelay);
        auto client = mappedClient();
        const ULONG f = client->mapping.bufferFrames;
        const ULONG impulsePeriod = 100;  // well after the start
        const ULONG impulseAt = f / 3;
        ULONG served = 0;
        std::int64_t heardAt = -1, writtenAt = -1;
        auto onInput = [&](const QV::DRV::tSharedBufferMapping& sb, ULONG period) {
            const LONG* ch0 = sb.inputBlock(period, 0);
            for (ULONG i = 0; i < f && heardAt < 0; ++i)
                if (ch0[i] == kImpulse) heardAt = std::int64_t(period) * f + i;
        };
        auto onOutput = [&](const QV::DRV::tSharedBufferMapping& sb, ULONG period) {
            for (ULONG k = 0; k < 4; ++k) std::fill_n(sb.outputBlock(period, k), f, 0);
            if (++served == impulsePeriod) {
                // Written as the input period of the same number arrives: that is where the
                // client's round trip starts.
                sb.outputBlock(period, 0)[impulseAt] = kImpulse;
                writtenAt = std::int64_t(period) * f + impulseAt;
            }
        };
        for (int i = 0; i < 5000 && heardAt < 0; ++i) {
            ASSERT_TRUE(client->waitPeriod(500));
            client->serve(onInput, onOutput);
        }
        ASSERT_GE(heardAt, 0);
        const std::int64_t measured = heardAt - writtenAt;
        LatencyInfoBlock info;
        engine->fillLatencyInfo(info);
        std::cout << c.rate << " Hz, " << f << " frames, " << c.buffers.usbBufferMs << " ms: round trip " << measured
                  << " = device " << deviceDelay << " + " << measured - deviceDelay << "; reported " << info.inputLatency
                  << " + " << info.outputLatency << " = " << info.inputLatency + info.outputLatency << "\n";
        // The published formula stands where it says more than the driver adds (a small buffer
        // with a long USB buffer); everywhere else the report is the driver's own buffering.
        // (Its requests of 192 frames outrun the start values: the first ones count underruns.)
        if (c.buffers.usbBufferMs == 4 && f == 96) {
            EXPECT_GT(std::int64_t(info.inputLatency + info.outputLatency), measured - deviceDelay);
        } else {
            EXPECT_EQ(std::int64_t(info.inputLatency + info.outputLatency), measured - deviceDelay);
            EXPECT_EQ(engine->counters().bufferUnderruns, 0u);
        }
        bus->detach(z);
        handles.clear();
        settle();
    }
}

// The device's own delay in frames is rounded to the nearest: 867 us at 48 kHz is 41.6 frames,
// 42; at 44.1 kHz 38.2, 38; 717 us at 96 kHz 68.8, 69; 650 us at 192 kHz 124.8, 125. With the
// smallest buffer a 4 ms USB buffer allows (two periods a request) the published formula is what
// the engine reports.
TEST_F(EngineLatencyTest, TheDevicesDelayIsRoundedToTheNearestFrame) {
    struct Case {
        ULONG rate, frames;
        ULONG input, output;
    };
    const Case cases[] = {
        {48000, 96, 6 + 42 + 192 + 96, 42 + 288},
        {44100, 96, 5 + 38 + 176 + 96, 38 + 264},
        {96000, 192, 12 + 69 + 384 + 192, 69 + 576},
        {192000, 384, 24 + 125 + 768 + 384, 125 + 1152},
    };
    attachEngine();
    auto settingsHandle = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(guardedCall(*settingsHandle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(c.rate), 0).status, 0u);
        ASSERT_EQ(guardedCall(*settingsHandle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{-1, c.frames, 4}), 0).status, 0u);
        LatencyInfoBlock info;
        engine->fillLatencyInfo(info);
        EXPECT_EQ(info.bufferFrames, c.frames);
        EXPECT_EQ(info.inputLatency, c.input);
        EXPECT_EQ(info.outputLatency, c.output);
    }
}

// A client late enough to underrun comes back on time: within a second its loop, from the input
// period it answers to the moment that answer comes back in, is again the latency the driver
// reports. The round trip is measured in time (the input period the client was answering), not
// in the period numbers it wrote, which an underrun moves on.
TEST_F(EngineLatencyTest, TheLoopComesBackToTheReportedLatencyAfterUnderruns) {
    for (int lateMs : {10, 30, 100}) {
        SCOPED_TRACE(testing::Message() << "late by " << lateMs << " ms");
        auto z = attachEngine();
        const ULONG deviceDelay = 240;
        z->audio().setLoopback(true, deviceDelay);
        auto client = mappedClient();
        const ULONG f = client->mapping.bufferFrames;
        LatencyInfoBlock info;
        engine->fillLatencyInfo(info);
        const std::int64_t reported = info.inputLatency + info.outputLatency + deviceDelay;
        ULONG answering = 0, served = 0;
        std::int64_t writtenAt = -1, loop = -1;
        auto onInput = [&](const QV::DRV::tSharedBufferMapping& sb, ULONG period) {
            answering = period;
            for (ULONG i = 0; i < f && writtenAt >= 0; ++i)
                if (sb.inputBlock(period, 0)[i] == kImpulse) {
                    loop = std::int64_t(period) * f + i - writtenAt;
                    writtenAt = -1;
                }
        };
        auto onOutput = [&](const QV::DRV::tSharedBufferMapping& sb, ULONG period) {
            for (ULONG k = 0; k < 4; ++k) std::fill_n(sb.outputBlock(period, k), f, 0);
            if (++served % 25 == 0) {  // an impulse lost in the late spell is replaced by the next
                sb.outputBlock(period, 0)[f / 3] = kImpulse;
                writtenAt = std::int64_t(answering) * f + f / 3;
            }
        };
        auto serveFor = [&](int ms) {
            const platform::Ticks end = platform::Clock::now() + ms * platform::kTicksPerMillisecond;
            while (platform::Clock::now() < end) {
                ASSERT_TRUE(client->waitPeriod(500));
                client->serve(onInput, onOutput);
            }
        };
        serveFor(1000);
        EXPECT_EQ(loop, reported);
        const ULONG underruns = engine->counters().bufferUnderruns;
        advanceMs(lateMs);
        serveFor(1000);
        EXPECT_GT(engine->counters().bufferUnderruns, underruns);
        loop = -1;
        serveFor(500);
        EXPECT_EQ(loop, reported) << "the loop stays moved by " << (loop - reported) << " frames";
        bus->detach(z);
        handles.clear();
        settle();
    }
}
