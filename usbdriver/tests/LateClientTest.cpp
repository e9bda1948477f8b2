// A client that is late at chosen periods, through the device's loopback on the stepped clock.
// Every frame it plays names the frame of its stream it answers (the input period it is
// answering, and the frame in it), so each frame that comes back tells its own loop. A few
// periods after the client is on time again, every frame must come back at the loop it had
// before, and every break must have been counted.
#include "EngineFixture.h"

#include <iostream>
#include <vector>

namespace lateclient {

using QV::DRV::tSharedBufferMapping;

constexpr std::uint32_t kFirstWord = 0x100;
// The periods a client may take to be back in step after its lateness ends.
constexpr std::int64_t kFewPeriods = 4;

LONG nameOf(std::int64_t w) { return LONG((std::uint32_t(w) + kFirstWord) & 0x7FFFFF); }
std::int64_t frameOf(LONG sample) { return std::int64_t(std::uint32_t(sample) & 0x7FFFFF) - kFirstWord; }

// One spell of lateness: the client sleeps before it answers the period event at `at`.
struct tSpell {
    ULONG at;
    ULONG from = 0;              // the first period it had not answered when it fell asleep
    ULONG backAt = 0;            // the input counter when it answers again
    ULONG underruns = 0;         // counted from its start to kFewPeriods after it
    std::int64_t offFrames = 0;  // due from its start to kFewPeriods after it, heard off the loop
};

struct tRun {
    ULONG rate;
    BufferSettingsBlock buffers;
};

struct tResult {
    std::int64_t loopBefore = -1;
    std::int64_t offLater = 0;  // frames due later than kFewPeriods after a spell, heard off the loop
    std::int64_t checked = 0;
    std::vector<tSpell> spells;
    ULONG dataErrors = 0;
    std::int64_t earlierRound = 0;  // frames heard after a restart that were written before it
};

class LateClientTest : public EngineTest {
protected:
    // With `restartAt`, the engine starts again (a failed input transfer) when the client is at
    // that period, and the client is late at its first period after the restart.
    tResult run(const tRun& r, int lateMs, std::vector<ULONG> lateAt, ULONG periods, ULONG restartAt = 0) {
        tResult result;
        for (ULONG at : lateAt) result.spells.push_back({at});
        auto z = attachEngine();
        auto settingsHandle = open();
        EXPECT_EQ(guardedCall(*settingsHandle, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(r.rate), 0).status, 0u);
        EXPECT_EQ(guardedCall(*settingsHandle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(r.buffers), 0).status, 0u);
        z->audio().setLoopback(true, r.rate / 200);
        auto client = mappedClient();
        const ULONG f = client->mapping.bufferFrames;
        ULONG answering = 0, completed = 0;
        tSpell* spell = nullptr;  // the spell whose underruns are still counted
        bool restarted = false;
        std::int64_t roundStart = 0;  // the first frame name of the round after the restart
        auto onInput = [&](const tSharedBufferMapping& sb, ULONG period) {
            answering = period;
            if (restarted) {
                // Silence, or frames of this round: the round's names start again from period 2.
                const LONG* in = sb.inputBlock(period, 0);
                for (ULONG i = 0; i < f; ++i)
                    if (in[i] != 0 && (frameOf(in[i]) < roundStart || frameOf(in[i]) > std::int64_t(period) * f))
                        ++result.earlierRound;
            }
            // A slot read four periods late may already hold part of the next round: the
            // client's own loss, which it sees in its counters.
            if (completed - period >= QV::DRV::SharedAudioBuffer::kPeriods - 1) return;
            const LONG* in = sb.inputBlock(period, 0);
            for (ULONG i = 0; i < f; ++i) {
                const std::int64_t h = std::int64_t(period) * f + i;
                if (period < 50 || restarted) continue;  // the start
                const std::int64_t loop = in[i] == 0 ? -1 : h - frameOf(in[i]);
                if (result.loopBefore < 0) result.loopBefore = loop;
                const std::int64_t due = (h - result.loopBefore) / f;
                tSpell* inSpell = nullptr;
                for (tSpell& s : result.spells)
                    if (s.from && due >= std::int64_t(s.from) &&
                        (s.backAt == 0 || due <= std::int64_t(s.backAt) + kFewPeriods))
                        inSpell = &s;
                ++result.checked;
                if (loop == result.loopBefore) continue;
                if (inSpell)
                    ++inSpell->offFrames;
                else
                    ++result.offLater;
            }
        };
        auto onOutput = [&](const tSharedBufferMapping& sb, ULONG period) {
            for (ULONG k = 1; k < 4; ++k) std::fill_n(sb.outputBlock(period, k), f, 0);
            LONG* out = sb.outputBlock(period, 0);
            for (ULONG i = 0; i < f; ++i) out[i] = nameOf(std::int64_t(answering) * f + i);
        };
        for (;;) {
            if (!client->waitPeriod(500)) {
                ADD_FAILURE() << "no period event";
                break;
            }
            completed = ULONG(ReadAcquire(&client->buffer->inputPeriodCounter));
            if (restartAt && completed >= restartAt && !restarted) {
                z->audio().faults().failInputTransfers = 1;
                // The client is busy with something else when the engine starts again.
                while (!(engine->streamingState() == QV::DRV::Running && !engine->panicked() &&
                         ReadAcquire(&client->buffer->inputPeriodCounter) >= 2 &&
                         ReadAcquire(&client->buffer->inputPeriodCounter) < LONG(restartAt)))
                    advanceMs(1);
                advanceMs(lateMs);
                restarted = true;
                roundStart = 2 * std::int64_t(f);
                completed = ULONG(ReadAcquire(&client->buffer->inputPeriodCounter));
            }
            if (completed >= periods) break;
            for (tSpell& s : result.spells) {
                if (s.at == completed) {
                    spell = &s;
                    s.from = client->lastInput + 1;
                    s.underruns = engine->counters().bufferUnderruns;
                    advanceMs(lateMs);
                    completed = ULONG(ReadAcquire(&client->buffer->inputPeriodCounter));
                    s.backAt = completed;
                }
                if (&s == spell && completed > s.backAt + kFewPeriods + 2) {
                    s.underruns = engine->counters().bufferUnderruns - s.underruns;
                    spell = nullptr;
                }
            }
            client->serve(onInput, onOutput);
        }
        result.dataErrors = engine->counters().dataErrors;
        LatencyInfoBlock info;
        engine->fillLatencyInfo(info);
        std::cout << r.rate << " Hz, " << f << " frames, " << r.buffers.usbBufferMs << " ms, late " << lateMs
                  << " ms: loop " << result.loopBefore << " (reported " << info.inputLatency + info.outputLatency + r.rate / 200
                  << "); off after the spells " << result.offLater << " of " << result.checked << " frames; spells (off, underruns):";
        for (const tSpell& s : result.spells) std::cout << " (" << s.offFrames << ", " << s.underruns << ")";
        std::cout << "\n";
        bus->detach(z);
        handles.clear();
        settle();
        return result;
    }
};

// The settings differ in how many periods one USB request carries (a quarter to two, and one
// the driver raises), the lateness from less than a request to a stop of 100 ms.
TEST_F(LateClientTest, ALateClientsLoopIsBackWithinAFewPeriodsAndEachBreakIsCounted) {
    const tRun runs[] = {
        {48000, {5, 0, 1}}, {48000, {0, 0, 1}}, {48000, {2, 0, 2}},   {48000, {3, 0, 4}},
        {44100, {3, 0, 4}}, {96000, {3, 0, 4}}, {192000, {1, 0, 2}}, {48000, {2, 0, 4}},
    };
    for (const tRun& r : runs)
        for (int lateMs : {2, 5, 15, 20, 100}) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz, preset " << r.buffers.presetIndex << ", "
                                            << r.buffers.usbBufferMs << " ms, late " << lateMs << " ms");
            const tResult result = run(r, lateMs, {300, 600, 900}, 1200);
            EXPECT_GT(result.checked, 1000 * std::int64_t(r.buffers.presetIndex + 1));
            EXPECT_EQ(result.offLater, 0) << "the loop is not back within " << kFewPeriods << " periods";
            for (const tSpell& s : result.spells) {
                SCOPED_TRACE(testing::Message() << "late at period " << s.at);
                // A break the client hears is counted; a lateness the ring absorbs is not.
                EXPECT_EQ(s.offFrames > 0, s.underruns > 0)
                    << s.offFrames << " frames off, " << s.underruns << " underruns";
            }
            EXPECT_EQ(result.dataErrors, 0u);
        }
}


// A restart while the client is busy elsewhere: the engine plays silence first, then the new
// round. The slots still hold the earlier round's periods; none of them may be played again, even
// where the client is late and the driver plays its slots as they are.
TEST_F(LateClientTest, NoPeriodOfAnEarlierRoundIsPlayedAfterARestart) {
    const tRun runs[] = {{48000, {5, 0, 1}}, {48000, {3, 0, 4}}, {48000, {2, 0, 2}}};
    for (const tRun& r : runs)
        for (int lateMs : {0, 5, 20}) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz, preset " << r.buffers.presetIndex << ", "
                                            << r.buffers.usbBufferMs << " ms, late " << lateMs << " ms");
            const tResult result = run(r, lateMs, {}, 400, 200);
            EXPECT_EQ(result.earlierRound, 0);
        }
}

}  // namespace lateclient
