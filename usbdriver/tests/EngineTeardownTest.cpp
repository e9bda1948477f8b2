// The engine leaving D0 at the very tick of its panic recovery, while a user client's open
// handle keeps the framework device (and with it the recovery's timer and work item) alive: the
// recovery must never run on an engine that is released or suspended. And a stop of streaming
// that a handle's clean-up began ends before the release of the hardware takes the pipes.
#include "EngineFixture.h"

#include "platform/ThreadObject.h"

namespace {

using platform::Clock;
using platform::kTicksPerMillisecond;
using platform::Ticks;
using platform::kernel::Kernel;

class EngineTeardownTest : public EngineTest {};

// The tick of the system timer at which a recovery timer armed now (or up to `slack` later)
// expires; the clock is first moved on until that tick is the same for the whole slack.
Ticks recoveryTickAhead(Ticks slack) {
    const Ticks resolution = platform::kernel::testing::currentTimerResolution();
    const Ticks due = -QV::DRV::USBAudioDevice::kPanicTimerDue;
    auto tickOf = [&](Ticks at) { return (at + due + resolution - 1) / resolution * resolution; };
    while (tickOf(Clock::now()) != tickOf(Clock::now() + slack)) Clock::advance(kTicksPerMillisecond / 4);
    return tickOf(Clock::now());
}

}  // namespace

TEST_F(EngineTeardownTest, LeavingD0AtTheRecoveryTickLeavesNoRecoveryBehind) {
    struct Case {
        const char* name;
        std::function<void(usbsim::Bus&, const std::shared_ptr<usbsim::Zentrel>&)> leave;
        Kernel::eDeviceState after;
    };
    const Case cases[] = {
        {"surprise removal", [](usbsim::Bus& bus, const std::shared_ptr<usbsim::Zentrel>& z) { bus.detach(z); },
         Kernel::eDeviceState::Removed},
        {"suspend",
         [](usbsim::Bus& bus, const std::shared_ptr<usbsim::Zentrel>& z) {
             Kernel::setDevicePower(bus.deviceId(*z), PowerDeviceD3);
         },
         Kernel::eDeviceState::LowPower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto z = attachEngine();
        auto client = mappedClient();
        advanceMs(200);
        ASSERT_EQ(engine->streamingState(), QV::DRV::Running);

        // Scheduled before the panic, the change runs first at the tick; the tick then queues
        // the recovery's work item behind the change's own Plug and Play work.
        const Ticks tick = recoveryTickAhead(3 * kTicksPerMillisecond);
        Clock::schedule(tick, [this, z, &c] { c.leave(*bus, z); });
        z->audio().faults().failInputTransfers = 1;
        advanceMs(2);
        ASSERT_TRUE(engine->panicked());
        advanceMs(300);

        EXPECT_EQ(state(*z), c.after);
        if (c.after == Kernel::eDeviceState::LowPower) {
            EXPECT_EQ(engine->streamingState(), QV::DRV::Stopped) << "no recovery restarts a suspended engine";
            Kernel::setDevicePower(bus->deviceId(*z), PowerDeviceD0);
            advanceMs(300);
            EXPECT_EQ(engine->streamingState(), QV::DRV::Running);
            EXPECT_FALSE(engine->panicked());
        }
        client.reset();
        handles.clear();
        settle();
        engine = nullptr;
    }
}

// The last client's process ends as the device leaves the bus: the handle's clean-up stops
// streaming on a thread of its own, which Plug and Play does not wait for. The removal finds the
// engine stopping and goes on to the release of the hardware, which deletes the pipes; the
// clean-up's stop, still on its way to halting them, must not find them gone.
TEST_F(EngineTeardownTest, ARemovalWaitsForTheStopThatAHandlesCleanUpBegan) {
    auto z = attachEngine();
    auto client = mappedClient();
    advanceMs(200);
    ASSERT_EQ(engine->streamingState(), QV::DRV::Running);

    const auto id = bus->deviceId(*z);
    auto entered = std::make_shared<platform::Event>(platform::EventReset::Manual, false);
    bool stopping = false, pipesWhenHalted = false;
    EngineDevice* device = engine;
    // The device takes its time to answer the stop: the removal runs meanwhile.
    engine->duringStop = [device, entered, &stopping, &pipesWhenHalted] {
        stopping = device->streamingState() == QV::DRV::Stopping;
        entered->set();
        platform::sleepFor(50 * kTicksPerMillisecond);
        pipesWhenHalted = device->hasAudioPipes();
    };
    auto handle = handles.back();
    handles.clear();
    auto closer = platform::ThreadObject::start([handle] {
        handle->close();
        return 0u;
    });
    ASSERT_EQ(platform::waitForObjects({entered.get()}, true, 2 * platform::kTicksPerSecond), 0);
    ASSERT_TRUE(stopping);
    // The removal runs on this thread, as it would on its own, never inside the clean-up's wait.
    bus->detach(z);
    settle();
    std::vector<platform::Waitable*> all{closer.get()};
    ASSERT_EQ(platform::waitForObjects(all, true, 2 * platform::kTicksPerSecond), 0);
    advanceMs(100);
    EXPECT_TRUE(pipesWhenHalted) << "the pipes were released under the clean-up's stop";
    EXPECT_EQ(Kernel::deviceState(id), Kernel::eDeviceState::Removed);
    client.reset();
    settle();
    engine = nullptr;
}
