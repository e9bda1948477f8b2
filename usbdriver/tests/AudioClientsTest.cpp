// User-mode audio clients: registration, the shared buffer and its period protocol, mixing,
// notifications, and what a misbehaving client cannot do to the driver.
#include "EngineFixture.h"

#include "platform/ThreadObject.h"

#include <chrono>
#include <iostream>

namespace {

using platform::kernel::testing::lockedUserRanges;
using platform::kernel::testing::objectReferences;
using platform::kernel::testing::systemMappings;
using QV::DRV::tSharedBufferMapping;

constexpr std::uint32_t kSuccess = 0;
const std::uint32_t kBadParameter = static_cast<std::uint32_t>(STATUS_INVALID_PARAMETER);
const std::uint32_t kBadState = static_cast<std::uint32_t>(STATUS_INVALID_DEVICE_STATE);
const std::uint32_t kBadHandle = static_cast<std::uint32_t>(STATUS_INVALID_HANDLE);

// 24-bit samples that count frames, one sequence per channel.
LONG counting(std::uint32_t channel, std::uint64_t frame) { return LONG((frame * 8 + channel) % 0x800000); }

struct tHeld {
    std::int64_t pool, mdl, locked, mapped, references;
    bool operator==(const tHeld& o) const {
        return pool == o.pool && mdl == o.mdl && locked == o.locked && mapped == o.mapped && references == o.references;
    }
};

class AudioClientsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        z = attachEngine();
        ASSERT_NE(engine, nullptr);
    }
    tHeld held() const { return {pool(), mdlPool(), lockedUserRanges(), systemMappings(), objectReferences()}; }

    std::shared_ptr<usbsim::Zentrel> z;
};

}  // namespace

// The client of a real program: it waits on its period event, takes each completed input period
// in order, answers with an output period and advances its counter, for a simulated minute.
TEST_F(AudioClientsTest, AClientStreamsAMinuteWithThePeriodProtocol) {
    const auto wallStart = std::chrono::steady_clock::now();
    z->audio().setInputSignal(counting);
    auto client = mappedClient();
    const ULONG frames = client->mapping.bufferFrames;
    ASSERT_EQ(frames, 192u);
    std::uint64_t heardFrames = 0, breaks = 0, outFrame = 0;
    LONG expected = -1;
    ULONG lastPeriod = 1, outOfOrder = 0, wakeUps = 0;
    auto onInput = [&](const tSharedBufferMapping& sb, ULONG period) {
        if (period != lastPeriod + 1) ++outOfOrder;
        lastPeriod = period;
        const LONG* ch0 = sb.inputBlock(period, 0);
        const LONG* ch1 = sb.inputBlock(period, 1);
        for (ULONG i = 0; i < frames; ++i, ++heardFrames) {
            if (ch0[i] == 0 && expected < 0) continue;  // the micro-frame of silence at the start
            if (expected >= 0 && ch0[i] != expected) ++breaks;
            if (ch1[i] != (ch0[i] + 1) % 0x800000) ++breaks;
            expected = (ch0[i] + 8) % 0x800000;
        }
    };
    auto onOutput = [&](const tSharedBufferMapping& sb, ULONG period) {
        for (ULONG c = 0; c < 4; ++c)
            for (ULONG i = 0; i < frames; ++i) sb.outputBlock(period, c)[i] = counting(c, outFrame + i);
        outFrame += frames;
    };
    const platform::Ticks end = platform::Clock::now() + 60 * platform::kTicksPerSecond;
    while (platform::Clock::now() < end) {
        ASSERT_TRUE(client->waitPeriod(500));
        ++wakeUps;
        client->serve(onInput, onOutput);
    }
    const auto counters = engine->counters();
    EXPECT_EQ(counters.bufferUnderruns + counters.inputUSBErrors + counters.outputUSBErrors + counters.dataErrors, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(client->overruns, 0u);
    EXPECT_EQ(breaks, 0u);
    EXPECT_EQ(wakeUps, client->periodsServed);  // one event per period
    EXPECT_GE(client->periodsServed, 60u * 48000 / 192 - 50);
    EXPECT_EQ(z->audio().stats().markerMismatches, 0u);
    EXPECT_EQ(client->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    std::cout << "one simulated minute with a user client: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallStart).count()
              << " ms\n";
}

// The first period event after the map comes with input period 2, completed one frame into the
// engine's first request. The rest of that request goes into period 3, and only a request that
// carries more than a period completes period 3 (and more) too: the event is set once for each,
// so the client, in time though it is, reads the later count and finds the event set again.
TEST_F(AudioClientsTest, TheFirstPeriodEventComesWithPeriodTwoUnlessTheFirstRequestCompletesMore) {
    struct tCase {
        ULONG frames, usbMs;
        LONG firstWake;
    };
    const tCase cases[] = {{192, 1, 2}, {64, 1, 2}, {128, 2, 2}, {256, 4, 2}, {64, 2, 3}, {192, 4, 3}, {96, 4, 4}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.usbMs << " ms");
        ASSERT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{-1, c.frames, c.usbMs}), 0).status,
                  kSuccess);
        auto client = mappedClient();
        EXPECT_EQ(ReadAcquire(&client->buffer->inputPeriodCounter), 1);
        ASSERT_TRUE(client->waitPeriod(1000));
        EXPECT_EQ(ReadAcquire(&client->buffer->inputPeriodCounter), c.firstWake);
        EXPECT_EQ(client->waitPeriod(0), c.firstWake > 2) << "the event is set again for each later period";
        EXPECT_EQ(client->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
    }
}

// Two clients play at once; the device hears their sum, channel by channel, and a channel whose
// mask bit is clear plays silence.
TEST_F(AudioClientsTest, TwoClientsMixAtTheDevice) {
    z->audio().captureOutput(true);
    auto a = mappedClient();
    auto b = mappedClient();
    b->buffer->outputChannelMask = 0x7;  // channel 3 of b stays silent
    auto constant = [](std::array<LONG, 4> v) {
        return [v](const tSharedBufferMapping& sb, ULONG period) {
            for (ULONG c = 0; c < 4; ++c) std::fill_n(sb.outputBlock(period, c), sb.bufferFrames, v[c]);
        };
    };
    const auto playA = constant({0x1000, 0x2000, -0x3000, 0x10});
    const auto playB = constant({0x0200, -0x0300, 0x0400, 0x7FFFFF});
    for (int i = 0; i < 400; ++i) {
        if (!a->waitPeriod(500)) break;
        a->serve(nullptr, playA);
        b->serve(nullptr, playB);
    }
    const auto& played = z->audio().capturedOutput();
    ASSERT_GT(played.size(), 48000u / 2);
    EXPECT_EQ(played.back(), (usbsim::ZentrelAudio::Frame{0x1200, 0x1D00, -0x2C00, 0x10}));
    EXPECT_EQ(engine->counters().bufferUnderruns, 0u);
}

// The device carries a sample's low 24 bits: a client alone is heard as those bits, a signed
// value, whatever it writes above them. Mixed, each client counts as what it would be heard as
// alone, so a silent client mapped beside it changes nothing it hears.
TEST_F(AudioClientsTest, AClientIsHeardAsItsLow24BitsAloneAndBesideSilentClients) {
    z->audio().captureOutput(true);
    const std::array<LONG, 4> written = {0x7FFFFFFF, 0x00FFFFFF, 0x00800000, LONG(0x80000001)};
    const usbsim::ZentrelAudio::Frame heard{-1, -1, -0x800000, 1};
    auto play = [&](const tSharedBufferMapping& sb, ULONG period) {
        for (ULONG c = 0; c < 4; ++c) std::fill_n(sb.outputBlock(period, c), sb.bufferFrames, written[c]);
    };
    auto silence = [](const tSharedBufferMapping& sb, ULONG period) {
        for (ULONG c = 0; c < 4; ++c) std::fill_n(sb.outputBlock(period, c), sb.bufferFrames, 0);
    };
    auto client = mappedClient();
    std::vector<std::unique_ptr<UserAudioClient>> silent;
    for (size_t others : {0, 1, 2, 0}) {
        SCOPED_TRACE(testing::Message() << others << " silent clients");
        while (silent.size() < others) silent.push_back(mappedClient());
        while (silent.size() > others) {
            EXPECT_EQ(silent.back()->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
            silent.pop_back();
        }
        for (int i = 0; i < 100; ++i) {
            if (!client->waitPeriod(500)) break;
            client->serve(nullptr, play);
            for (auto& s : silent) s->serve(nullptr, silence);
        }
        EXPECT_EQ(z->audio().capturedOutput().back(), heard);
    }
    EXPECT_EQ(engine->counters().bufferUnderruns, 0u);
}

TEST_F(AudioClientsTest, UnmappingUnregisteringAndClosingLeaveNothingBehind) {
    const tHeld atStart = held();
    {
        auto client = mappedClient();
        advanceMs(200);
        EXPECT_EQ(lockedUserRanges(), 1);
        EXPECT_EQ(systemMappings(), 1);
        EXPECT_EQ(client->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
        EXPECT_EQ(lockedUserRanges(), 0);
        EXPECT_EQ(client->map(), kSuccess);  // again, after an unmap
        EXPECT_EQ(client->map(), kSuccess);  // and over a mapping it holds
        EXPECT_EQ(lockedUserRanges(), 1);
        EXPECT_EQ(client->request(IOCTL_AUDIO_UNREGISTER_CLIENT).status, kSuccess);
        EXPECT_EQ(engine->registeredClients(), 0u);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
    }
    EXPECT_EQ(held(), atStart);
    {
        // A handle closed with its buffer mapped: its clean-up releases everything.
        auto client = mappedClient();
        advanceMs(50);
        for (auto& h : handles) h->close();
        handles.clear();
        settle();
    }
    EXPECT_EQ(engine->registeredClients(), 0u);
    EXPECT_EQ(held(), atStart);
}

// The engine stops with the last mapped client, however it leaves, also while another client is
// registered and has not mapped yet (one between an unmap and its next map): nothing is left
// streaming for no one, and the waiting client's map starts the engine afresh.
TEST_F(AudioClientsTest, TheLastMappedClientLeavingStopsTheEngineBesideARegisteredOne) {
    enum class eLeave { Unmap, Unregister, Close };
    for (const eLeave leave : {eLeave::Unmap, eLeave::Unregister, eLeave::Close}) {
        SCOPED_TRACE(int(leave));
        auto waiting = std::make_unique<UserAudioClient>(open());
        ASSERT_EQ(waiting->registerEvents(), kSuccess);
        auto streaming = mappedClient();
        advanceMs(50);
        ASSERT_EQ(engine->streamingState(), QV::DRV::Running);
        switch (leave) {
        case eLeave::Unmap: EXPECT_EQ(streaming->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess); break;
        case eLeave::Unregister: EXPECT_EQ(streaming->request(IOCTL_AUDIO_UNREGISTER_CLIENT).status, kSuccess); break;
        case eLeave::Close:  // as when its process ends, however it ends
            handles.back()->close();
            settle();
            break;
        }
        advanceMs(20);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
        EXPECT_EQ(engine->registeredClients(), leave == eLeave::Unmap ? 2u : 1u);

        const auto& s = engine->streamingSettings();
        waiting->allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
        ASSERT_EQ(waiting->map(), kSuccess);
        ASSERT_TRUE(waiting->waitPeriod(1000));
        EXPECT_EQ(ULONG(ReadAcquire(&waiting->buffer->inputPeriodCounter)), 2u) << "the engine started afresh";
        EXPECT_EQ(waiting->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
        for (auto& h : handles) h->close();
        handles.clear();
        settle();
    }
}

// A streaming client whose second map is refused (an address that cannot be locked, or a header
// that does not fit) no longer streams: the engine stops with it at once, and stays stopped
// whether the client then closes its handle, unregisters or does nothing more.
TEST_F(AudioClientsTest, ARefusedMapOfTheLastStreamingClientStopsTheEngine) {
    enum class eLeave { Close, Unregister, Stay };
    for (const bool badAddress : {true, false}) {
        for (const eLeave leave : {eLeave::Close, eLeave::Unregister, eLeave::Stay}) {
            SCOPED_TRACE(testing::Message() << (badAddress ? "address" : "header") << " " << int(leave));
            auto client = mappedClient();
            advanceMs(50);
            ASSERT_EQ(engine->streamingState(), QV::DRV::Running);
            if (badAddress) {
                EXPECT_EQ(client->request(IOCTL_AUDIO_MAP_BUFFER, client->mapRequest(client->size, nullptr)).status,
                          kBadParameter);
            } else {
                client->buffer->reserved0 = 1;
                EXPECT_EQ(client->map(), kBadParameter);
            }
            EXPECT_EQ(engine->activeClientCount(), 0u);
            if (leave == eLeave::Unregister) {
                EXPECT_EQ(client->request(IOCTL_AUDIO_UNREGISTER_CLIENT).status, kSuccess);
            }
            if (leave == eLeave::Close) {
                handles.back()->close();
                settle();
            }
            advanceMs(20);
            EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
            client.reset();
            handles.clear();
            settle();
        }
    }
}

// What a client gets wrong is refused with the status the protocol gives, and costs the driver
// nothing it keeps.
TEST_F(AudioClientsTest, RefusedRequestsKeepNothing) {
    const tHeld atStart = held();
    UserAudioClient client(open());
    EXPECT_EQ(client.request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);  // no client: nothing to do
    client.allocateBuffer(192, 2, 4);
    EXPECT_EQ(client.size, 18472u);
    EXPECT_EQ(client.map(), kBadState);  // not registered

    UserAudioClient other(open());
    const std::uintptr_t semaphore = client.process.createSemaphore();
    struct Registration {
        const char* name;
        std::uintptr_t notification, period;
    };
    for (const Registration& r : {Registration{"semaphore", semaphore, client.periodEvent},
                                  Registration{"closed handle", client.notificationEvent, 0x7FF0},
                                  Registration{"another process's event", other.notificationEvent, client.periodEvent}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(client.request(IOCTL_AUDIO_REGISTER_CLIENT, client.registrationOf(r.notification, r.period)).status, kBadHandle);
    }
    ASSERT_EQ(client.registerEvents(), kSuccess);
    EXPECT_EQ(client.registerEvents(), kBadState);  // a second registration on one handle

    void* foreign = other.process.allocate(client.size);
    enum class eAddress { Own, Null, Foreign };
    struct Map {
        const char* name;
        LONG sizeChange;
        eAddress address;
        std::function<void(QV::DRV::SharedAudioBuffer&)> spoil;
    };
    const Map maps[] = {
        {"4 bytes short", -4, eAddress::Own, nullptr},
        {"4 bytes more", 4, eAddress::Own, nullptr},
        {"null address", 0, eAddress::Null, nullptr},
        {"memory of another process", 0, eAddress::Foreign, nullptr},
        {"header frames", 0, eAddress::Own, [](auto& h) { h.bufferFrames = 96; }},
        {"header size", 0, eAddress::Own, [](auto& h) { h.size = 0; }},
        {"header channels", 0, eAddress::Own, [](auto& h) { h.outputChannels = 2; }},
        {"header reserved word", 0, eAddress::Own, [](auto& h) { h.reserved1 = 1; }},
        {"input mask for a third input", 0, eAddress::Own, [](auto& h) { h.inputChannelMask = 0x4; }},
        {"output mask for a fifth output", 0, eAddress::Own, [](auto& h) { h.outputChannelMask = 0x1F; }},
        {"output mask for channel 32", 0, eAddress::Own, [](auto& h) { h.outputChannelMask = 0x80000000; }},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.name);
        client.allocateBuffer(192, 2, 4);
        if (m.spoil) m.spoil(*client.buffer);
        const void* address = m.address == eAddress::Own ? client.buffer : m.address == eAddress::Foreign ? foreign : nullptr;
        EXPECT_EQ(client.request(IOCTL_AUDIO_MAP_BUFFER, client.mapRequest(client.size + m.sizeChange, address)).status,
                  kBadParameter);
        EXPECT_EQ(engine->activeClientCount(), 0u);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped);
        // A buffer refused for its header stays with the client until it is unmapped.
        EXPECT_EQ(lockedUserRanges(), m.spoil ? 1 : 0);
        EXPECT_EQ(client.request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
        EXPECT_EQ(lockedUserRanges(), 0);
    }
    EXPECT_EQ(client.request(IOCTL_AUDIO_UNREGISTER_CLIENT).status, kSuccess);
    EXPECT_EQ(held(), atStart);
}

// A client may write anything into its output counter: the driver's loops stay bounded, it
// counts underruns, takes the client back into step, and streams on.
TEST_F(AudioClientsTest, AWildPeriodCounterCannotSpinTheDriver) {
    auto client = mappedClient();
    for (LONG wild : {LONG(0xFFFFFFFF), LONG(0x7FFFFFF0), LONG(0x80000000), LONG(0)}) {
        SCOPED_TRACE(wild);
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(client->waitPeriod(500));
            client->serve(nullptr, nullptr);
        }
        const ULONG inputBefore = ULONG(client->buffer->inputPeriodCounter);
        __atomic_store_n(&client->buffer->outputPeriodCounter, wild, __ATOMIC_RELEASE);
        advanceMs(100);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
        EXPECT_FALSE(engine->panicked());
        EXPECT_GE(ULONG(client->buffer->inputPeriodCounter) - inputBefore, 20u);
        // Periods the client's ring had no room for are its timing, not the USB connection's.
        EXPECT_EQ(engine->counters().dataErrors, 0u);
        client->lastInput = ULONG(client->buffer->inputPeriodCounter);
    }
    // Back in step: a client that serves again plays without further underruns.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client->waitPeriod(500));
        client->serve(nullptr, nullptr);
    }
    const ULONG underruns = engine->counters().bufferUnderruns;
    EXPECT_GT(underruns, 0u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(client->waitPeriod(500));
        client->serve(nullptr, nullptr);
    }
    EXPECT_EQ(engine->counters().bufferUnderruns, underruns);
}

// A client that never advances its counter: one underrun per short request, and the driver
// plays the next two slots as they are.
TEST_F(AudioClientsTest, AClientThatNeverAnswersCountsUnderruns) {
    auto client = mappedClient();
    advanceMs(300);
    const ULONG underruns = engine->counters().bufferUnderruns;
    EXPECT_GT(underruns, 15u);
    EXPECT_EQ(ULONG(ReadAcquire(&client->buffer->outputPeriodCounter)), 1 + 2 * underruns);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
}

// A client that falls silent for 200 ms at 48 kHz: each request that finds its
// ring short counts one underrun and moves the client's counter on by two (the two stale slots
// the driver plays), so the counter keeps the period rate: 9600 frames played, 2 periods of P
// frames an underrun, less what the client had written before it fell silent.
TEST_F(AudioClientsTest, ASilentClientCountsOneUnderrunAndTwoPeriodsPerShortRequest) {
    struct Case {
        ULONG frames, usbMs;
        ULONG underruns;  // in the 200 ms
    };
    // The same rule whether a request carries a sixth of a period or two.
    const Case cases[] = {{32, 1, 148}, {64, 1, 74}, {192, 1, 24}, {64, 2, 74}, {96, 4, 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.usbMs << " ms");
        ASSERT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{-1, c.frames, c.usbMs}), 0).status,
                  kSuccess);
        auto client = mappedClient();
        ASSERT_EQ(client->mapping.bufferFrames, c.frames);
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(client->waitPeriod(500));
            client->serve(nullptr, nullptr);
        }
        const ULONG underrunsBefore = engine->counters().bufferUnderruns;
        const LONG counterBefore = ReadAcquire(&client->buffer->outputPeriodCounter);
        ULONG underruns = 0, moved = 0, mostPerMs = 0;
        for (int ms = 0; ms < 200; ++ms) {
            const LONG counter = ReadAcquire(&client->buffer->outputPeriodCounter);
            const ULONG counted = engine->counters().bufferUnderruns;
            advanceMs(1);
            const ULONG u = engine->counters().bufferUnderruns - counted;
            const ULONG m = ULONG(ReadAcquire(&client->buffer->outputPeriodCounter) - counter);
            EXPECT_EQ(m, 2 * u) << "at " << ms << " ms";
            mostPerMs = std::max(mostPerMs, u);
            underruns += u;
            moved += m;
        }
        EXPECT_EQ(mostPerMs, 1u);
        EXPECT_EQ(underruns, c.underruns);
        EXPECT_EQ(engine->counters().bufferUnderruns - underrunsBefore, underruns);
        EXPECT_EQ(ULONG(ReadAcquire(&client->buffer->outputPeriodCounter) - counterBefore), moved);
        EXPECT_EQ(engine->counters().dataErrors, 0u);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    }
}

// After a restart the client's first input period is delivered after one frame: the frames
// before it are silence, never what an earlier round left in that slot.
TEST_F(AudioClientsTest, NoFrameFromBeforeARestartReachesTheClient) {
    z->audio().setInputSignal([](std::uint32_t slot, std::uint64_t frame) { return LONG(frame % 1000 + 1 + slot); });
    auto client = mappedClient();
    const ULONG frames = client->mapping.bufferFrames;
    advanceMs(200);  // every slot has held input by now
    z->audio().faults().failInputTransfers = 1;
    bool restarted = false;
    for (int ms = 0; ms < 500 && !restarted; ++ms) {
        advanceMs(1);
        restarted = !engine->panicked() && engine->streamingState() == QV::DRV::Running &&
                    ReadAcquire(&client->buffer->inputPeriodCounter) == 2;
    }
    ASSERT_TRUE(restarted);
    ULONG stale = 0;
    for (ULONG k = 0; k < client->mapping.inputChannels; ++k)
        for (ULONG i = 0; i + 1 < frames; ++i) stale += client->mapping.inputBlock(2, k)[i] != 0 ? 1 : 0;
    EXPECT_EQ(stale, 0u);
}

// What the driver writes into a client's buffer is the input channels its mask asks for, and
// nothing else: an input channel the mask leaves out keeps what the client put there, through
// the map and a restart, and the output period the client wrote before its map is played as
// written.
TEST_F(AudioClientsTest, TheDriverWritesOnlyTheInputChannelsTheMaskAsksFor) {
    z->audio().setInputSignal([](std::uint32_t slot, std::uint64_t frame) { return LONG(frame % 1000 + 1 + slot); });
    z->audio().captureOutput(true);
    UserAudioClient client(open());
    ASSERT_EQ(client.registerEvents(), kSuccess);
    client.allocateBuffer(192, 2, 4);
    client.buffer->inputChannelMask = 0x1;  // input 2 is the client's own
    const tSharedBufferMapping& sb = client.mapping;
    const ULONG frames = sb.bufferFrames;
    constexpr LONG kOwn = 0x5A5A5A;
    for (ULONG p = 0; p < QV::DRV::SharedAudioBuffer::kPeriods; ++p) std::fill_n(sb.inputBlock(p, 1), frames, kOwn);
    auto firstPeriod = [](ULONG c, ULONG i) { return LONG(0x10000 * (c + 1) + i + 1); };
    for (ULONG c = 0; c < 4; ++c)
        for (ULONG i = 0; i < frames; ++i) sb.outputBlock(1, c)[i] = firstPeriod(c, i);
    auto ownSamplesChanged = [&] {
        ULONG changed = 0;
        for (ULONG p = 0; p < QV::DRV::SharedAudioBuffer::kPeriods; ++p)
            changed += ULONG(frames - std::count(sb.inputBlock(p, 1), sb.inputBlock(p, 1) + frames, kOwn));
        return changed;
    };
    auto silence = [](const tSharedBufferMapping& m, ULONG period) {
        for (ULONG c = 0; c < 4; ++c) std::fill_n(m.outputBlock(period, c), m.bufferFrames, 0);
    };
    ASSERT_EQ(client.map(), kSuccess);
    EXPECT_EQ(ownSamplesChanged(), 0u) << "the map";
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(client.waitPeriod(500));
        client.serve(nullptr, silence);
    }
    EXPECT_EQ(ownSamplesChanged(), 0u) << "streaming";
    EXPECT_GT(std::count_if(sb.inputBlock(3, 0), sb.inputBlock(3, 0) + frames, [](LONG v) { return v != 0; }), 0);

    const auto& played = z->audio().capturedOutput();
    const auto start = std::find_if(played.begin(), played.end(), [](const auto& f) { return f[0] != 0; });
    ASSERT_GE(played.end() - start, std::ptrdiff_t(frames));
    ULONG asWritten = 0;
    for (ULONG i = 0; i < frames; ++i)
        asWritten += start[i] == usbsim::ZentrelAudio::Frame{firstPeriod(0, i), firstPeriod(1, i), firstPeriod(2, i),
                                                            firstPeriod(3, i)};
    EXPECT_EQ(asWritten, frames) << "the output period written before the map";

    z->audio().faults().failInputTransfers = 1;  // a panic and its recovery's restart
    bool restarted = false;
    for (int ms = 0; ms < 1500 && !restarted; ++ms) {
        advanceMs(1);
        restarted = !engine->panicked() && engine->streamingState() == QV::DRV::Running &&
                    ReadAcquire(&client.buffer->inputPeriodCounter) >= 2 && z->audio().stats().starts == 2;
    }
    ASSERT_TRUE(restarted);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client.waitPeriod(500));
        client.serve(nullptr, silence);
    }
    EXPECT_EQ(ownSamplesChanged(), 0u) << "the restart";
}

// A restart before the client's first period (the engine's first request failed) is one the
// client cannot see: its counters are 1, as after the map, and its first period event shows 2.
// The output period it wrote before the map was never played: it is still the first one played,
// as written.
TEST_F(AudioClientsTest, ARestartBeforeTheFirstPeriodKeepsTheOutputPeriodWrittenBeforeTheMap) {
    z->audio().captureOutput(true);
    UserAudioClient client(open());
    ASSERT_EQ(client.registerEvents(), kSuccess);
    client.allocateBuffer(192, 2, 4);
    const tSharedBufferMapping& sb = client.mapping;
    const ULONG frames = sb.bufferFrames;
    auto firstPeriod = [](ULONG c, ULONG i) { return LONG(0x10000 * (c + 1) + i + 1); };
    for (ULONG c = 0; c < 4; ++c)
        for (ULONG i = 0; i < frames; ++i) sb.outputBlock(1, c)[i] = firstPeriod(c, i);
    z->audio().faults().failInputTransfers = 1;
    ASSERT_EQ(client.map(), kSuccess);
    ASSERT_TRUE(client.waitPeriod(1500));
    ASSERT_EQ(z->audio().stats().starts, 2u) << "the engine started again before the first period";
    EXPECT_EQ(ReadAcquire(&client.buffer->inputPeriodCounter), 2);
    client.serve(nullptr, nullptr);
    auto silence = [](const tSharedBufferMapping& m, ULONG period) {
        for (ULONG c = 0; c < 4; ++c) std::fill_n(m.outputBlock(period, c), m.bufferFrames, 0);
    };
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(client.waitPeriod(500));
        client.serve(nullptr, silence);
    }
    const auto& played = z->audio().capturedOutput();
    const auto start = std::find_if(played.begin(), played.end(), [](const auto& f) { return f[0] != 0; });
    ASSERT_GE(played.end() - start, std::ptrdiff_t(frames)) << "the output period written before the map was not played";
    ULONG asWritten = 0;
    for (ULONG i = 0; i < frames; ++i)
        asWritten += start[i] == usbsim::ZentrelAudio::Frame{firstPeriod(0, i), firstPeriod(1, i), firstPeriod(2, i),
                                                            firstPeriod(3, i)};
    EXPECT_EQ(asWritten, frames);
    EXPECT_EQ(engine->counters().bufferUnderruns, 0u);
}

// A restart that the device refuses (its command pipe fails) is no success: the client is told
// within a second, a map answers the failure of the start it makes, and once the pipe works the
// next recovery, or the next map, streams again.
TEST_F(AudioClientsTest, ARestartTheDeviceRefusesIsToldAndTheNextOneStreams) {
    struct Case {
        const char* name;
        void (*set)(usbsim::Zentrel::tFaults&);
    };
    const Case cases[] = {
        {"stalled command pipe", [](usbsim::Zentrel::tFaults& f) { f.stallBulkOut = true; }},
        {"failing command pipe", [](usbsim::Zentrel::tFaults& f) { f.failBulkOut = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = mappedClient();
        advanceMs(100);
        ASSERT_EQ(engine->streamingState(), QV::DRV::Running);
        c.set(z->faults());
        z->audio().faults().failInputTransfers = 1;  // a panic, whose recovery the device refuses
        int toldAfterMs = -1;
        for (int ms = 0; ms < 1000 && toldAfterMs < 0; ++ms) {
            advanceMs(1);
            if (client->notified()) toldAfterMs = ms;
        }
        EXPECT_GE(toldAfterMs, 0) << "the client was never told";
        std::cout << c.name << ": the client was told " << toldAfterMs << " ms after the panic\n";
        EXPECT_EQ(client->readNotification(), std::uint32_t(eClientNotification::FormatChanged));
        EXPECT_TRUE(engine->panicked());  // the status says so
        z->faults() = {};
        EXPECT_TRUE(client->waitPeriod(1500)) << "the next recovery did not stream";
        EXPECT_EQ(engine->streamingState(), QV::DRV::Running);

        c.set(z->faults());
        EXPECT_EQ(client->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
        EXPECT_NE(client->map(), kSuccess) << "a map answered a start the device refused";
        z->faults() = {};
        EXPECT_EQ(client->map(), kSuccess);
        EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
        EXPECT_TRUE(client->waitPeriod(500));
        EXPECT_EQ(client->request(IOCTL_AUDIO_UNMAP_BUFFER).status, kSuccess);
    }
}

// The kernel-streaming client takes a stopped engine to its own rate: user clients mapped for
// the old geometry leave the active set, are told, and their buffers are never walked again.
TEST_F(AudioClientsTest, AUserClientMappedForOldSettingsIsSkipped) {
    auto client = mappedClient();
    advanceMs(50);
    ASSERT_EQ(engine->stopAudioStreaming(false), STATUS_SUCCESS);  // as a suspend leaves it: client still active
    ASSERT_EQ(engine->activeClientCount(), 1u);
    ASSERT_EQ(engine->registerKSClient(96000), STATUS_SUCCESS);
    EXPECT_EQ(engine->streamingSettings().sampleRate, 96000u);
    EXPECT_EQ(engine->streamingSettings().bufferFrames, 384u);
    EXPECT_EQ(engine->activeClientCount(), 1u);  // the kernel client
    EXPECT_EQ(client->readNotification(), 255u);
    const LONG input = client->buffer->inputPeriodCounter;
    advanceMs(300);
    EXPECT_GT(engine->ksCalls, 50u);
    EXPECT_EQ(client->buffer->inputPeriodCounter, input);
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
}

// Every user client hears of a change, however many there are, and the kernel client behind
// them still gets its restart.
TEST_F(AudioClientsTest, NotificationsReachEveryClientAndTheKernelClientBehindThem) {
    std::vector<std::unique_ptr<UserAudioClient>> clients;
    for (int i = 0; i < 33; ++i) {
        clients.push_back(std::make_unique<UserAudioClient>(open()));
        ASSERT_EQ(clients.back()->registerEvents(), kSuccess);
    }
    ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
    advanceMs(20);
    ASSERT_EQ(engine->streamingState(), QV::DRV::Running);
    EXPECT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(44100)), 0).status, kSuccess);
    EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
    for (auto& c : clients) {
        EXPECT_TRUE(c->notified());
        EXPECT_EQ(c->readNotification(), 255u);
    }
    // The same change twice keeps its code; two different ones give FormatChanged.
    EXPECT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{6, 0, 1}), 0).status, kSuccess);
    EXPECT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{7, 0, 1}), 0).status, kSuccess);
    EXPECT_EQ(clients[0]->readNotification(), 2u);
    EXPECT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{7, 0, 2}), 0).status, kSuccess);
    EXPECT_EQ(guardedCall(*open(), IOCTL_AUDIO_SET_BUFFER_SETTINGS, bytesOf(BufferSettingsBlock{6, 0, 2}), 0).status, kSuccess);
    EXPECT_EQ(clients[0]->readNotification(), 255u);
    ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
}

TEST_F(AudioClientsTest, TwoRegistrationsOnOneHandleAtOnceCannotBothSucceed) {
    UserAudioClient client(open());
    auto handle = handles.back();
    const Bytes registration = client.registration();
    std::uint32_t statuses[2] = {1, 1};
    std::vector<std::shared_ptr<platform::ThreadObject>> threads;
    for (int i = 0; i < 2; ++i)
        threads.push_back(platform::ThreadObject::start([&, i] {
            platform::kernel::testing::UserProcess::Scope scope(client.process);
            std::atomic<bool> done{false};
            handle->control(IOCTL_AUDIO_REGISTER_CLIENT, registration.data(), 16, nullptr, 0,
                            [&](std::uint32_t s, std::uint32_t) {
                                statuses[i] = s;
                                done = true;
                            });
            return done ? 0u : 1u;
        }));
    platform::waitForObjects({threads[0].get(), threads[1].get()}, true, platform::kForever);
    EXPECT_EQ(threads[0]->exitCode() + threads[1]->exitCode(), 0u);
    std::vector<std::uint32_t> got(statuses, statuses + 2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{kSuccess, kBadState}));
    EXPECT_EQ(engine->registeredClients(), 1u);
}

// Requests that wait in the queue while the device is in low power are dispatched later on a
// worker of the system: their handles and buffers were resolved in the sender's process.
TEST_F(AudioClientsTest, HandlesAndBuffersAreResolvedInTheSendersProcess) {
    UserAudioClient client(open());
    client.allocateBuffer(192, 2, 4);
    platform::kernel::Kernel::setDevicePower(bus->deviceId(*z), PowerDeviceD3);
    settle();
    std::shared_ptr<platform::kernel::testing::IoResult> registered, mapped;
    {
        platform::kernel::testing::UserProcess::Scope scope(client.process);
        registered = control(*handles.back(), IOCTL_AUDIO_REGISTER_CLIENT, client.registration());
        mapped = control(*handles.back(), IOCTL_AUDIO_MAP_BUFFER, client.mapRequest(client.size, client.buffer));
    }
    settle();
    EXPECT_FALSE(registered->done);
    platform::kernel::Kernel::setDevicePower(bus->deviceId(*z), PowerDeviceD0);
    advanceMs(50);
    ASSERT_TRUE(registered->done && mapped->done);
    EXPECT_EQ(registered->status, kSuccess);
    EXPECT_EQ(mapped->status, kSuccess);
    EXPECT_EQ(engine->activeClientCount(), 1u);
    EXPECT_TRUE(client.waitPeriod(500));
}
