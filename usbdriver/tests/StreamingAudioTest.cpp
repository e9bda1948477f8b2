/*
 * End-to-end checks of the streaming path through the simulated device: the fixture's client plays
 * a known signal, the device captures what reaches it or loops it back, and each test searches the
 * captured frames for that signal. ramp gives each frame of a channel its own 24-bit value; runAt
 * and findRun locate where a known sequence begins, and from there every later frame must match.
 * Each test starts the client before the engine, advances the simulated clock, then stops.
 */
#include "StreamingFixture.h"

#include <algorithm>
#include <iostream>
#include <unordered_map>

namespace {

// A signal that differs from frame to frame and channel to channel and uses all 24 bits.
LONG ramp(ULONG channel, std::uint64_t frame) {
    // The multiplier is odd, so multiplying modulo 2^24 is one-to-one: within one channel no value
    // repeats for frames below 2^22. Subtracting 0x800000 puts the result in -8388608..8388607.
    return LONG(((frame * 4 + channel) * 2654435761u) % 0x1000000) - 0x800000;
}

using Frame = StreamingDevice::Frame;

// False without reading when the run would pass the end.
template <class Sequence, class Expected>
bool runAt(const Sequence& frames, std::size_t at, Expected expected, std::size_t run) {
    if (at + run > frames.size()) return false;
    for (std::size_t i = 0; i < run; ++i)
        if (!(frames[at + i] == expected(i))) return false;
    return true;
}

// Returns frames.size() when no run matches, also when the sequence is shorter than the run; a run
// of 3 keeps one frame that happens to match from counting as the start.
template <class Sequence, class Expected>
std::size_t findRun(const Sequence& frames, Expected expected, std::size_t run) {
    for (std::size_t at = 0; at + run <= frames.size(); ++at)
        if (runAt(frames, at, expected, run)) return at;
    return frames.size();
}

class AudioPathTest : public StreamingTest, public testing::WithParamInterface<ULONG> {};

}  // namespace

// The client's output reaches the device and the device's input reaches the client, sample for
// sample, in each packet format.
TEST_P(AudioPathTest, CodecsRoundTripThroughTheDevice) {
    const ULONG format = GetParam();
    auto config = zentrelConfig();
    config.audioFormat = format;
    auto z = attachStreaming(config);
    // Device input slot s carries ramp channel s+7, so slots 0 and 1 carry channels 7 and 8, which
    // frameOf below inverts.
    engine->configure(48000, 1, format);
    engine->signal = ramp;
    engine->captureInput = true;
    z->audio().captureOutput(true);
    z->audio().setInputSignal([](std::uint32_t slot, std::uint64_t n) { return ramp(slot + 7, n); });
    startClient();
    ASSERT_EQ(start(), STATUS_SUCCESS);
    advanceMs(400);
    ASSERT_EQ(stop(), STATUS_SUCCESS);

    const auto& played = z->audio().capturedOutput();
    // The client's frame 0 sits at `first`, and from there each captured frame must be the
    // client's frame i.
    const std::size_t first = findRun(played, [](std::size_t i) {
        return usbsim::ZentrelAudio::Frame{ramp(0, i), ramp(1, i), ramp(2, i), ramp(3, i)};
    }, 3);
    ASSERT_LT(first, played.size());
    for (std::size_t i = 0; first + i < played.size(); ++i)
        ASSERT_EQ(played[first + i], (usbsim::ZentrelAudio::Frame{ramp(0, i), ramp(1, i), ramp(2, i), ramp(3, i)})) << i;
    // Silence before the client's first frame: the first requests and the client's start values.
    for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(played[i], usbsim::ZentrelAudio::Frame{}) << i;
    // More than 200 ms at 48000 Hz of the client's signal must have been played in the 400 ms run.
    EXPECT_GT(played.size() - first, 48u * 200);

    // The device's earliest input frame of which the client heard a run, and where: each value
    // of input 1 names the one frame it was sent in.
    const auto& heard = engine->received;
    std::unordered_map<LONG, std::size_t> frameOf;
    // Channel 7 over the first second of device frames; its values never repeat there, so each key
    // names one frame.
    for (std::size_t n = 0; n < 48000; ++n) frameOf.emplace(ramp(7, n), n);
    std::size_t n0 = 48000;
    std::size_t at = heard.size();
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const auto f = frameOf.find(heard[i][0]);
        // Only frames earlier than the best run found so far are tried, so the loop ends with the
        // earliest device frame whose run of three the client heard.
        if (f == frameOf.end() || f->second >= n0) continue;
        const std::size_t n = f->second;
        if (runAt(heard, i, [n](std::size_t k) { return Frame{ramp(7, n + k), ramp(8, n + k), 0, 0}; }, 3)) {
            n0 = n;
            at = i;
        }
    }
    ASSERT_LT(at, heard.size());
    // From there the client hears consecutive device frames with no gap, channels 2 and 3 zero.
    for (std::size_t i = 0; at + i < heard.size(); ++i)
        ASSERT_EQ(heard[at + i], (Frame{ramp(7, n0 + i), ramp(8, n0 + i), 0, 0})) << i;
    EXPECT_EQ(z->audio().stats().markerMismatches, 0u);
    const auto counters = engine->counters();
    EXPECT_EQ(counters.inputUSBErrors + counters.outputUSBErrors + counters.dataErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioPathTest, testing::Values(0u, 2u, 3u, 129u),
                         [](const testing::TestParamInfo<ULONG>& info) { return "Format" + std::to_string(info.param); });

TEST_F(StreamingTest, TheFirstThirtyTwoOutputRequestsCarrySilence) {
    auto z = attachStreaming();
    // A constant nonzero value on every channel, so the first frame with nonzero channel 0 marks
    // where the client's signal starts.
    engine->signal = [](ULONG, std::uint64_t) { return LONG(0x10203); };
    z->audio().captureOutput(true);
    startClient();
    ASSERT_EQ(start(), STATUS_SUCCESS);
    advanceMs(200);
    const auto& played = z->audio().capturedOutput();
    const auto firstSound =
        std::find_if(played.begin(), played.end(), [](const usbsim::ZentrelAudio::Frame& f) { return f[0] != 0; }) - played.begin();
    // 32 requests of 48 frames, then the client's 2 ms of silence (96 frames, the first of them
    // the frame that straddles two requests).
    EXPECT_EQ(firstSound, 32 * 48 + 96);
}

// The round trip through the device's loopback, against the driver's own buffering, term by term.
TEST_F(StreamingTest, LoopbackRoundTripEqualsTheDriversBufferingPlusTheDeviceDelay) {
    struct Case {
        ULONG rate, usbBufferMs;
    };
    // Each case attaches a fresh device and detaches it at the end, so the engine and its counts
    // start anew.
    for (const Case c : {Case{48000, 1}, Case{48000, 4}, Case{44100, 2}, Case{96000, 1}, Case{192000, 3}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.usbBufferMs << " ms");
        auto z = attachStreaming();
        engine->configure(c.rate, c.usbBufferMs);
        const ULONG deviceDelay = c.rate / 200;  // 5 ms
        z->audio().setLoopback(true, deviceDelay);
        const std::uint64_t impulseAt = 1000;
        engine->signal = [=](ULONG channel, std::uint64_t frame) {
            return channel == 0 && frame == impulseAt ? LONG(0x123456) : LONG(0);
        };
        engine->captureInput = true;
        startClient();
        ASSERT_EQ(start(), STATUS_SUCCESS);
        advanceMs(400);
        ASSERT_EQ(stop(), STATUS_SUCCESS);
        const auto& heard = engine->received;
        const auto echo = std::find_if(heard.begin(), heard.end(), [](const Frame& f) { return f[0] == 0x123456; });
        ASSERT_NE(echo, heard.end());
        // The impulse is client frame 1000 on channel 0; its echo's index among the received
        // frames minus 1000 is the round trip.
        const std::int64_t measured = (echo - heard.begin()) - std::int64_t(impulseAt);

        std::uint64_t arrival = 0;
        ASSERT_TRUE(z->audio().outputArrival(&arrival));
        const std::int64_t outputStart = engine->outputPrefill();   // client output ready to play at start
        const std::int64_t inputStart = engine->inputPrefill();     // client input ahead at start
        const std::int64_t usbBuffer = std::int64_t(c.rate) * c.usbBufferMs / 1000;  // a read's length
        const std::int64_t lookAhead = std::int64_t(arrival) - usbBuffer;  // output 2 frames after its read
        std::cout << "round trip at " << c.rate << " Hz, " << c.usbBufferMs << " ms: measured " << measured
                  << " frames = device delay " << deviceDelay << " + client output start " << outputStart
                  << " + client input start " << inputStart << " + USB buffer " << usbBuffer
                  << " + output look-ahead " << lookAhead << "\n";
        // At 48000 Hz and 1 ms: device delay 240, output start 96, input start 6, USB buffer 48,
        // look-ahead 96, so the echo comes 486 frames after the impulse.
        EXPECT_EQ(lookAhead, std::int64_t(c.rate) * 2 / 1000);
        EXPECT_EQ(measured - std::int64_t(deviceDelay), outputStart + inputStart + usbBuffer + lookAhead);
        EXPECT_EQ(z->audio().stats().loopbackMisses, 0u);
        bus->detach(z);
        settle();
    }
}

TEST_F(StreamingTest, ThirtySimulatedSecondsWithoutALossAMismatchOrACount) {
    auto z = attachStreaming();
    z->audio().setLoopback(true, 240);
    engine->signal = ramp;
    startClient();
    ASSERT_EQ(start(), STATUS_SUCCESS);
    // Thirty 1000 ms steps with a 240-frame loopback; afterwards every error and loss count must
    // be zero and at least 29000 input transfers done.
    for (int s = 0; s < 30; ++s) advanceMs(1000);
    const auto counters = engine->counters();
    EXPECT_EQ(counters.inputUSBErrors + counters.outputUSBErrors + counters.dataErrors + counters.bufferUnderruns, 0u);
    const auto& stats = z->audio().stats();
    EXPECT_EQ(stats.markerMismatches + stats.lostPackets + stats.loopbackMisses + stats.inputGaps, 0u);
    EXPECT_GE(stats.inputTransfers, 29000u);
    ASSERT_EQ(stop(), STATUS_SUCCESS);
}
