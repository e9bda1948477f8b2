// The kernel-streaming client's callbacks against its own calls: disconnecting and removal wait
// for a features notification under way, "device removed" is the last word, and the calls a
// callback may not make fail instead of deadlocking.
#include "KernelStreamingDriver.h"
#include "ZentrelFixture.h"

#include "platform/ThreadObject.h"

#include <functional>
#include <string>
#include <thread>

namespace {

using platform::kernel::Kernel;

// A kernel-streaming driver whose callbacks run a hook of the test first and log their order.
class HookedDriver : public KernelStreamingDriver {
public:
    std::function<void()> duringFeatures, duringRemoved, duringAudio;

    void onDeviceFeatures(const QV::DRV::DeviceFeaturesNotification* features) override {
        if (duringFeatures) duringFeatures();
        KernelStreamingDriver::onDeviceFeatures(features);
        note("features");
    }
    void onDeviceRemoved() override {
        if (duringRemoved) duringRemoved();
        KernelStreamingDriver::onDeviceRemoved();
        note("removed");
    }
    UCHAR processAudio(QV::DRV::AudioBuffer& in, QV::DRV::AudioBuffer& out, ULONG rate, ULONG frames) override {
        if (duringAudio) duringAudio();
        return KernelStreamingDriver::processAudio(in, out, rate, frames);
    }
    void note(const std::string& what) {
        std::lock_guard<std::mutex> g(mutex);
        log.push_back(what);
    }
    std::vector<std::string> logged() {
        std::lock_guard<std::mutex> g(mutex);
        return log;
    }

private:
    std::vector<std::string> log;
};

// Holds a features notification open until the other side has started what it races with,
// then lets it run on for a while: whatever waits for the notification ends after it.
struct tRace {
    std::atomic<bool> inside{false};
    std::atomic<bool> otherStarted{false};

    void holdInside() {
        inside = true;
        while (!otherStarted) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) std::this_thread::yield();
    }
    void waitInside() {
        while (!inside) std::this_thread::yield();
        otherStarted = true;
    }
};

class KSClientCallbacksTest : public OpenDeviceTest {
protected:
    platform::kernel::DeviceId id() const { return bus->deviceId(*z); }
    HookedDriver ks;
};

}  // namespace

TEST_F(KSClientCallbacksTest, DisconnectingWaitsForTheFeaturesNotificationUnderWay) {
    ASSERT_TRUE(ks.load(id()));
    tRace race;
    ks.duringFeatures = [&] { race.holdInside(); };
    auto connecting = platform::ThreadObject::start([this] {
        ks.connect();
        return 0u;
    });
    race.waitInside();
    ks.disconnect();
    ks.note("disconnected");
    ASSERT_EQ(platform::waitForObjects({connecting.get()}, true, platform::kTicksPerSecond), 0);
    EXPECT_EQ(ks.logged(), (std::vector<std::string>{"features", "disconnected"}));
}

TEST_F(KSClientCallbacksTest, RemovalWaitsForTheFeaturesNotificationAndIsTheLastWord) {
    ASSERT_TRUE(ks.load(id()));
    tRace race;
    ks.duringFeatures = [&] { race.holdInside(); };
    auto connecting = platform::ThreadObject::start([this] {
        ks.connect();
        return 0u;
    });
    race.waitInside();
    bus->detach(z);
    settle();
    ASSERT_EQ(platform::waitForObjects({connecting.get()}, true, platform::kTicksPerSecond), 0);
    EXPECT_EQ(ks.logged(), (std::vector<std::string>{"features", "removed"}));
}

// Each forbidden call from inside a callback returns with nothing changed and a report; the
// device and the client go on.
TEST_F(KSClientCallbacksTest, ForbiddenCallsFromInsideACallbackFailCleanly) {
    ASSERT_TRUE(ks.load(id()));
    auto& device = ks.device();
    NTSTATUS registered = STATUS_SUCCESS;
    ks.duringFeatures = [&] { device.disconnectClient(); };
    ks.connect();
    EXPECT_TRUE(reported("disconnectClient: called from inside a callback"));
    ks.duringFeatures = nullptr;

    // From the audio period, at dispatch level under the client's lock.
    ASSERT_EQ(device.registerKSClient(48000), STATUS_SUCCESS);
    std::atomic<int> periods{0};
    ks.duringAudio = [&] {
        if (periods++ == 10) registered = device.registerKSClient(0);
    };
    advanceMs(200);
    EXPECT_EQ(registered, STATUS_INVALID_DEVICE_STATE);
    EXPECT_GT(periods.load(), 50) << "streaming went on";
    ks.duringAudio = nullptr;
    ASSERT_EQ(device.registerKSClient(0), STATUS_SUCCESS);

    // From the removal, with both client locks held.
    ks.duringRemoved = [&] {
        device.disconnectClient();
        device.connectClient(&ks);
    };
    bus->detach(z);
    settle();
    EXPECT_TRUE(ks.removed);
    EXPECT_TRUE(reported("connectClient: called from inside a callback"));
    EXPECT_EQ(ks.logged(), (std::vector<std::string>{"features", "removed"}));
    ks.connected = false;
}
