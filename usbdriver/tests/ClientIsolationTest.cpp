// Clients that cannot harm each other: a client that streams a signal through the device's
// loopback hears it sample for sample, with the loop the driver reports, while other clients
// join, leave, stall, never serve or write what they like into their own counters.
#include "EngineFixture.h"

#include <iostream>
#include <map>
#include <optional>

namespace clientisolation {

using QV::DRV::tSharedBufferMapping;

// Every sample names its frame of the output stream and its channel, in all 24 bits and never 0.
constexpr std::uint32_t kFirstWord = 0x100000;
std::uint32_t channelMask(ULONG channel) { return channel == 0 ? 0 : 0xA5A5A5; }
LONG namedSample(ULONG channel, std::uint64_t frame) {
    const std::uint32_t word = (std::uint32_t(frame + kFirstWord) & 0xFFFFFF) ^ channelMask(channel);
    return LONG(word << 8) >> 8;
}
// The frame a sample names (modulo 2^24).
std::uint32_t frameNamed(LONG sample, ULONG channel) {
    return (((std::uint32_t(sample) & 0xFFFFFF) ^ channelMask(channel)) - kFirstWord) & 0xFFFFFF;
}

// A client beside the listener. One that serves answers each period as a real program does
// (the output period after the header's count, on outputs 3 and 4, which no input hears), unless
// it keeps a count of its own.
struct tRole {
    UserAudioClient* client = nullptr;
    bool serves = true;
    // A client that keeps a count of its own, this far off the driver's, and writes it into its
    // output counter after each period in place of the header's count.
    std::optional<LONG> ownCountOffset;
};

// The streaming client: plays named samples on outputs 1 and 2, which the device loops back to
// its inputs, and checks every frame that comes back.
class Listener {
public:
    explicit Listener(UserAudioClient& c) : client(c), frames(c.mapping.bufferFrames) {}

    void onInput(const tSharedBufferMapping& sb, ULONG period) {
        const LONG* in0 = sb.inputBlock(period, 0);
        const LONG* in1 = sb.inputBlock(period, 1);
        for (ULONG i = 0; i < frames; ++i) {
            if (in0[i] == 0 && in1[i] == 0 && !started) continue;  // before the signal comes back
            started = true;
            const std::uint32_t w0 = frameNamed(in0[i], 0), w1 = frameNamed(in1[i], 1);
            ++checked;
            if (w0 != w1) ++corrupted;
            if (havePrevious && w0 != (previous + 1) % 0x1000000) ++jumps;
            previous = w0;
            havePrevious = true;
            const std::int64_t heardAt = std::int64_t(period) * frames + i;
            ++loops[clientsNow][(heardAt - w0) % 0x1000000];
        }
    }
    void onOutput(const tSharedBufferMapping& sb, ULONG period) {
        for (ULONG k = 0; k < sb.outputChannels; ++k)
            for (ULONG i = 0; i < frames; ++i)
                sb.outputBlock(period, k)[i] = k < 2 ? namedSample(k, std::uint64_t(period) * frames + i) : 0;
    }

    UserAudioClient& client;
    const ULONG frames;
    ULONG clientsNow = 1;  // clients mapped while the frames are heard
    bool started = false, havePrevious = false;
    std::uint32_t previous = 0;
    std::uint64_t checked = 0;
    std::uint64_t counterMoves = 0;  // turns that found the output counter moved by the driver
    std::uint64_t corrupted = 0;  // frames whose second channel names another frame than the first
    std::uint64_t jumps = 0;      // frames of the first channel that do not follow the one before
    std::map<ULONG, std::map<std::int64_t, std::uint64_t>> loops;  // by clients mapped: loop, how often
};

class ClientIsolationTest : public EngineTest {
protected:
    static constexpr ULONG kDeviceDelay = 240;  // 5 ms at 48 kHz

    void SetUp() override {
        EngineTest::SetUp();
        z = attachEngine();
        ASSERT_NE(engine, nullptr);
        z->audio().setLoopback(true, kDeviceDelay);
    }

    std::int64_t reportedLoop() const {
        LatencyInfoBlock info;
        engine->fillLatencyInfo(info);
        return std::int64_t(info.inputLatency) + info.outputLatency + kDeviceDelay;
    }

    // Serves the listener and every other serving client for ms, each as its period event wakes it.
    void serveFor(Listener& listener, int ms) {
        const platform::Ticks end = platform::Clock::now() + ms * platform::kTicksPerMillisecond;
        while (platform::Clock::now() < end) {
            std::vector<std::shared_ptr<platform::Event>> events{listener.client.process.event(listener.client.periodEvent)};
            for (const tRole& r : others)
                if (r.serves) events.push_back(r.client->process.event(r.client->periodEvent));
            std::vector<platform::Waitable*> waitables;
            for (auto& e : events) waitables.push_back(e.get());
            ASSERT_GE(platform::waitForObjects(waitables, false, 500 * platform::kTicksPerMillisecond), 0);
            // The driver moves a client's counter only for an underrun of that client.
            if (ULONG(__atomic_load_n(&listener.client.buffer->outputPeriodCounter, __ATOMIC_ACQUIRE)) !=
                1 + listener.client.periodsServed)
                ++listener.counterMoves;
            listener.client.serve([&](const tSharedBufferMapping& sb, ULONG p) { listener.onInput(sb, p); },
                                  [&](const tSharedBufferMapping& sb, ULONG p) { listener.onOutput(sb, p); });
            for (const tRole& r : others) {
                if (!r.serves) continue;
                const ULONG servedBefore = r.client->periodsServed;
                r.client->serve(nullptr, [](const tSharedBufferMapping& sb, ULONG period) {
                    // Heard by no one: outputs 3 and 4 have no input to come back on.
                    for (ULONG k = 0; k < sb.outputChannels; ++k)
                        std::fill_n(sb.outputBlock(period, k), sb.bufferFrames, k < 2 ? 0 : 0x123456);
                });
                if (r.ownCountOffset && r.client->periodsServed != servedBefore)
                    __atomic_store_n(const_cast<LONG*>(&r.client->buffer->outputPeriodCounter),
                                     LONG(1 + r.client->periodsServed + ULONG(*r.ownCountOffset)), __ATOMIC_RELEASE);
            }
        }
    }

    std::shared_ptr<usbsim::Zentrel> z;
    std::vector<tRole> others;
};

}  // namespace clientisolation

using namespace clientisolation;

// Two clients join and leave ten times each while a third streams, one of them serving and one
// never serving, leaving by an unmap or by closing its handle, and so does the kernel-streaming
// driver's client: the third hears its signal sample for sample throughout, and its loop is the
// latency the driver reports with one client and with three.
TEST_F(ClientIsolationTest, JoinsAndLeavesChangeNothingAnotherClientHears) {
    auto a = mappedClient();
    Listener listener(*a);
    serveFor(listener, 500);
    ASSERT_TRUE(listener.started);
    int joins = 0, leaves = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        auto b = mappedClient();
        auto bHandle = handles.back();
        ++joins;
        others.push_back({b.get(), true, std::nullopt});
        listener.clientsNow = 2;
        serveFor(listener, 40);
        auto c = mappedClient();
        auto cHandle = handles.back();
        ++joins;
        others.push_back({c.get(), false, std::nullopt});
        listener.clientsNow = 3;
        serveFor(listener, 120);
        others.erase(others.begin());
        if (cycle % 2 == 0) {
            EXPECT_EQ(b->request(IOCTL_AUDIO_UNMAP_BUFFER).status, 0u);
            EXPECT_EQ(b->request(IOCTL_AUDIO_UNREGISTER_CLIENT).status, 0u);
        } else {
            bHandle->close();
            settle();
        }
        ++leaves;
        listener.clientsNow = 2;
        serveFor(listener, 40);
        others.clear();
        if (cycle % 2 == 0) {
            cHandle->close();
            settle();
        } else {
            EXPECT_EQ(c->request(IOCTL_AUDIO_UNMAP_BUFFER).status, 0u);
        }
        ++leaves;
        listener.clientsNow = 1;
        serveFor(listener, 80);
        // The kernel-streaming driver's client, silent, joins and leaves the same engine.
        ASSERT_EQ(engine->registerKSClient(48000), STATUS_SUCCESS);
        ++joins;
        listener.clientsNow = 2;
        serveFor(listener, 40);
        ASSERT_EQ(engine->registerKSClient(0), STATUS_SUCCESS);
        ++leaves;
        listener.clientsNow = 1;
        serveFor(listener, 80);
    }
    const std::int64_t reported = reportedLoop();
    std::cout << joins << " joins and " << leaves << " leaves: " << listener.checked << " frames checked, "
              << listener.corrupted << " corrupted, " << listener.jumps << " repeated or dropped; loops (reported "
              << reported << "):";
    for (auto& [clients, loops] : listener.loops)
        for (auto& [loop, count] : loops) std::cout << " " << clients << " clients " << loop << " x" << count;
    std::cout << "\n";
    EXPECT_EQ(listener.corrupted, 0u);
    EXPECT_EQ(listener.jumps, 0u);
    EXPECT_GT(listener.checked, 48000u * 3);
    for (ULONG clients : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << clients << " clients");
        ASSERT_EQ(listener.loops[clients].size(), 1u);
        EXPECT_EQ(listener.loops[clients].begin()->first, reported);
    }
    EXPECT_EQ(z->audio().stats().starts, 1u);
}

// What a client writes into its own counter, how late it answers and whether it answers at all
// cost it its own audio only: the client beside them hears every sample with its loop, its
// counter is never moved (no underrun of its own), and the engine never starts again.
TEST_F(ClientIsolationTest, AFarOffStalledOrSilentClientCostsNoOtherClientAnything) {
    auto a = mappedClient();
    Listener listener(*a);
    auto behind = mappedClient();
    auto ahead = mappedClient();
    auto stalled = mappedClient();
    auto silent = mappedClient();
    others = {{behind.get(), true, -2500},
              {ahead.get(), true, 2500},
              {stalled.get(), true, std::nullopt},
              {silent.get(), false, std::nullopt}};
    listener.clientsNow = 5;
    for (int second = 0; second < 20; ++second) {
        others[2].serves = second % 5 != 4;  // stopped for one second in five
        serveFor(listener, 1000);
    }
    const std::int64_t reported = reportedLoop();
    std::cout << listener.checked << " frames checked, " << listener.corrupted << " corrupted, " << listener.jumps
              << " repeated or dropped, the counter moved " << listener.counterMoves << " times; starts "
              << z->audio().stats().starts << "; loops (reported " << reported << "):";
    for (auto& [loop, count] : listener.loops[5]) std::cout << " " << loop << " x" << count;
    std::cout << "\n";
    EXPECT_EQ(listener.corrupted, 0u);
    EXPECT_EQ(listener.jumps, 0u);
    EXPECT_EQ(listener.counterMoves, 0u);
    EXPECT_EQ(a->overruns, 0u);
    EXPECT_GT(listener.checked, 48000u * 19);
    ASSERT_EQ(listener.loops[5].size(), 1u);
    EXPECT_EQ(listener.loops[5].begin()->first, reported);
    EXPECT_EQ(z->audio().stats().starts, 1u);
    EXPECT_FALSE(engine->panicked());
    EXPECT_GT(engine->counters().bufferUnderruns, 0u);  // the late ones', shared by every client
}
