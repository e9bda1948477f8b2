// Unplugging the Zentrel while user clients stream and engine requests wait in the driver: every
// request completes, every client is told, and the driver keeps nothing of any client.
#include "EngineFixture.h"

#include "platform/ThreadObject.h"

namespace {

using platform::kernel::Kernel;
using platform::kernel::testing::lockedUserRanges;
using platform::kernel::testing::objectReferences;
using platform::kernel::testing::systemMappings;

// A request a user client sends from a thread of its own `afterMs` into the cycle, so that it
// meets the driver in the middle of the change that the cycle starts.
struct tPending {
    const char* name;
    std::uint32_t code;
    std::function<Bytes(UserAudioClient&)> input;
    std::uint32_t outputLength;
    int afterMs;
};

const tPending kPending[] = {
    {"register", IOCTL_AUDIO_REGISTER_CLIENT, [](UserAudioClient& c) { return c.registration(); }, 0, 1},
    {"buffer settings", IOCTL_AUDIO_SET_BUFFER_SETTINGS, [](UserAudioClient&) { return bytesOf(BufferSettingsBlock{7, 0, 1}); }, 0, 2},
    {"status", IOCTL_AUDIO_GET_STATUS, [](UserAudioClient&) { return Bytes{}; }, 28, 3},
    {"notification", IOCTL_AUDIO_READ_NOTIFICATION, [](UserAudioClient&) { return Bytes{}; }, 4, 4},
};

using EngineUnplugTest = EngineTest;

}  // namespace

// Stepped: a sample-rate change stops streaming on a device that never answers its stop command;
// while it waits, the other requests arrive from their clients' threads and the device leaves
// the bus at a point that moves from cycle to cycle.
TEST_F(EngineUnplugTest, StreamingClientsAndWaitingRequestsSurviveManyUnplugs) {
    constexpr int kCycles = 40;
    const std::int64_t poolAtStart = pool();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        auto z = attachEngine();
        ASSERT_EQ(state(*z), Kernel::eDeviceState::Started);
        std::vector<std::unique_ptr<UserAudioClient>> streaming;
        for (int i = 0; i < 2; ++i) streaming.push_back(mappedClient());
        advanceMs(150);
        ASSERT_EQ(engine->streamingState(), QV::DRV::Running);

        z->faults().silentCodes = {9};
        std::vector<std::unique_ptr<UserAudioClient>> senders;
        std::vector<std::shared_ptr<std::atomic<bool>>> done;
        std::vector<std::shared_ptr<platform::ThreadObject>> threads;
        for (const tPending& p : kPending) {
            senders.push_back(std::make_unique<UserAudioClient>(open()));
            UserAudioClient* client = senders.back().get();
            auto handle = handles.back();
            auto finished = std::make_shared<std::atomic<bool>>(false);
            done.push_back(finished);
            threads.push_back(platform::ThreadObject::start([client, handle, finished, &p] {
                platform::sleepFor(p.afterMs * platform::kTicksPerMillisecond);
                platform::kernel::testing::UserProcess::Scope scope(client->process);
                auto input = std::make_shared<Bytes>(p.input(*client));
                auto output = std::make_shared<Bytes>(p.outputLength);
                handle->control(p.code, input->data(), std::uint32_t(input->size()), output->data(), p.outputLength,
                                [finished, input, output](std::uint32_t, std::uint32_t) { *finished = true; });
                return 0u;
            }));
        }
        const platform::Ticks at = platform::Clock::now() + 5 * platform::kTicksPerMillisecond +
                                   (cycle * 37 % 400) * platform::kTicksPerMillisecond;
        platform::Clock::schedule(at, [this, z] { bus->detach(z); });
        const tReply change = streaming[0]->request(IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(ULONG(96000)), 16);
        std::vector<platform::Waitable*> all;
        for (auto& t : threads) all.push_back(t.get());
        ASSERT_EQ(platform::waitForObjects(all, true, 2 * platform::kTicksPerSecond), 0);
        advanceMs(600);
        EXPECT_TRUE(change.done);
        for (std::size_t i = 0; i < done.size(); ++i) EXPECT_TRUE(*done[i]) << kPending[i].name;
        EXPECT_EQ(state(*z), Kernel::eDeviceState::Removed);
        // Every client registered when the device went was told.
        for (auto& c : streaming) EXPECT_TRUE(c->notified());
        for (auto& h : handles) h->close();
        handles.clear();
        settle();
        EXPECT_EQ(lockedUserRanges(), 0);
        EXPECT_EQ(systemMappings(), 0);
        EXPECT_EQ(objectReferences(), 0);
        EXPECT_EQ(pool(), poolAtStart);
        engine = nullptr;
    }
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
}
