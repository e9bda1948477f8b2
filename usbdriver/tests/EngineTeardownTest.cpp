// The engine leaving D0 at the very tick of its panic recovery, while a user client's open
// handle keeps the framework device (and with it the recovery's timer and work item) alive: the
// recovery must never run on an engine that is released or suspended.
#include "EngineFixture.h"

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
