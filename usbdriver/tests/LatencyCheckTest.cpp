#include "ZentrelFixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstring>
#include <thread>

using platform::kernel::testing::currentTimerResolution;
using platform::kernel::testing::forceGrantedTimerResolution;
using platform::kernel::testing::setTimerLateness;
using platform::kernel::testing::setTimerResolutionProbe;
using platform::kernel::testing::waitForWorkItems;

namespace {

struct Reading {
    std::uint32_t status = 0;
    std::uint32_t bytes = 0;
    bool running = false;
    std::int64_t maximum = 0;
    std::vector<std::int64_t> values;
};

class LatencyCheckTest : public OpenDeviceTest {
protected:
    std::uint32_t request(std::uint32_t code) { return control(*handle, code)->status; }
    Reading read(std::uint32_t length) {
        auto r = control(*handle, IOCTL_DPC_LATENCY_READ, {}, length);
        Reading out;
        out.status = r->status;
        out.bytes = r->bytes;
        if (r->status) return out;
        const auto& b = r->output;
        out.running = b[2] != 0;
        std::memcpy(&out.maximum, &b[4], 8);
        std::uint32_t count;
        std::memcpy(&count, &b[28], 4);
        out.values.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) std::memcpy(&out.values[i], &b[32 + 8 * i], 8);
        return out;
    }
};

}  // namespace

TEST_F(LatencyCheckTest, TicksOnTimeMeasureNoLatenessAndReadsReturnTheRecentSeconds) {
    EXPECT_EQ(request(IOCTL_DPC_LATENCY_START), 0u);
    EXPECT_EQ(currentTimerResolution(), 10000u) << "1 ms while the test runs";
    advanceMs(3500);
    Reading one = read(40);
    EXPECT_EQ(one.bytes, 40u);
    EXPECT_TRUE(one.running);
    EXPECT_EQ(one.values, (std::vector<std::int64_t>{0}));
    Reading all = read(1000);
    EXPECT_EQ(all.bytes, 192u);
    EXPECT_EQ(all.values.size(), 20u);
    EXPECT_EQ(read(39).status, status(STATUS_BUFFER_TOO_SMALL));
}

TEST_F(LatencyCheckTest, DelayedTicksRecordTheirLatenessPerSecondAndOverall) {
    request(IOCTL_DPC_LATENCY_START);
    advanceMs(1500);
    setTimerLateness(2 * platform::kTicksPerMillisecond);  // every tick 2 ms late: 3 ms apart
    advanceMs(2500);
    setTimerLateness(0);
    Reading r = read(56);  // the three most recent seconds
    ASSERT_EQ(r.values.size(), 3u);
    EXPECT_EQ(r.values[1], 2000);
    EXPECT_EQ(r.values[2], 2000);
    EXPECT_EQ(r.maximum, 2000);

    EXPECT_EQ(request(IOCTL_DPC_LATENCY_STOP), 0u);
    EXPECT_EQ(currentTimerResolution(), 156250u) << "the resolution request is cancelled";
    Reading stopped = read(1000);
    EXPECT_EQ(stopped.bytes, 40u);
    EXPECT_FALSE(stopped.running);
    EXPECT_TRUE(stopped.values.empty());
    EXPECT_EQ(stopped.maximum, 2000);

    EXPECT_EQ(request(IOCTL_DPC_LATENCY_RESET), 0u);
    request(IOCTL_DPC_LATENCY_START);
    Reading again = read(56);
    EXPECT_EQ(again.maximum, 0);
    EXPECT_EQ(again.values[2], 2000) << "a reset keeps the per-second values";
}

TEST_F(LatencyCheckTest, AVeryLateTickAsksForTheResolutionAgainFromPassiveLevel) {
    request(IOCTL_DPC_LATENCY_START);
    advanceMs(1200);
    // The system has lost the 1 ms resolution: a tick 15 ms late counts once, then the
    // re-request (at passive level: the verifier fails it at dispatch level) learns of the loss
    // and later late ticks count as on time.
    forceGrantedTimerResolution(30000);
    setTimerLateness(15 * platform::kTicksPerMillisecond);
    advanceMs(1200);
    setTimerLateness(0);
    advanceMs(1200);
    Reading r = read(56);
    EXPECT_GE(r.values[1], 15000) << "the first late tick";
    EXPECT_LT(r.values[1], 20000) << "the later ones count as on time";
    EXPECT_EQ(r.values[2], 2000) << "on time at a 3 ms resolution: 2 ms beyond the 1 ms period";
}

TEST_F(LatencyCheckTest, SuspendStopsTheTestAndARestartDoesNotResumeIt) {
    request(IOCTL_DPC_LATENCY_START);
    advanceMs(100);
    platform::kernel::Kernel::setDevicePower(bus->deviceId(*z), PowerDeviceD3);
    settle();
    platform::kernel::Kernel::setDevicePower(bus->deviceId(*z), PowerDeviceD0);
    settle();
    EXPECT_FALSE(read(40).running);
}

namespace {

// A started Zentrel with a handle open on it, on real threads and the real clock.
struct RealTimeZentrel {
    RealTimeZentrel() {
        using platform::kernel::Kernel;
        if (Kernel::loadDriver(DriverEntry, u"zt1usb") != STATUS_SUCCESS) return;
        bus = std::make_unique<usbsim::Bus>();
        bus->attach(z);
        const platform::kernel::DeviceId id = bus->deviceId(*z);
        if (!eventually([id] { return Kernel::deviceState(id) == Kernel::eDeviceState::Started; })) return;
        std::uint32_t openStatus = 0;
        handle = Kernel::transport().open(Kernel::transport().interfaces().front().path, openStatus);
    }
    ~RealTimeZentrel() {
        if (handle) handle->close();
        handle.reset();
        bus.reset();
        platform::kernel::Kernel::unloadDriver();
    }
    // Sends the request and waits for its answer; its status, or -1 when none came.
    std::int64_t request(std::uint32_t code, std::uint32_t outputLength = 0) {
        auto result = platform::kernel::testing::sendControl(*handle, code, {}, outputLength);
        if (!eventually([&result] { return result->done.load(); })) return -1;
        return result->status;
    }

    std::unique_ptr<usbsim::Bus> bus;
    std::shared_ptr<usbsim::Zentrel> z = std::make_shared<usbsim::Zentrel>(zentrelConfig());
    std::shared_ptr<platform::DeviceConnection> handle;
};

}  // namespace

// Real threads and the real clock: the panel's requests arrive on threads of their own while the
// timer ticks on another, so starts, stops, reads and resets meet ticks in progress.
TEST(LatencyCheckRealTimeTest, RequestsBesideRunningTicksAllSucceed) {
    ASSERT_EQ(platform::Clock::mode(), platform::ClockMode::Real);
    RealTimeZentrel zentrel;
    ASSERT_TRUE(zentrel.handle);

    std::atomic<int> failures{0};
    auto send = [&](std::uint32_t code, std::uint32_t outputLength) {
        if (zentrel.request(code, outputLength) != 0) ++failures;
    };
    // Starts and stops leave the ticks a few periods between them; reads and resets come as fast
    // as they are answered, so they also meet the ticks that close a second.
    using tRequests = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    std::atomic<bool> stopping{false};
    auto loop = [&](tRequests requests, std::chrono::microseconds pause) {
        for (int i = 0; !stopping; ++i)
            for (auto [code, length] : requests) {
                send(code, length);
                std::this_thread::sleep_for(pause + std::chrono::microseconds(137 * (i % 10)));
            }
    };
    using std::chrono::microseconds;
    std::thread startStop(loop, tRequests{{IOCTL_DPC_LATENCY_START, 0}, {IOCTL_DPC_LATENCY_STOP, 0}},
                          microseconds(2000));
    std::thread reader(loop, tRequests{{IOCTL_DPC_LATENCY_READ, 1000}}, microseconds(0));
    std::thread resetter(loop, tRequests{{IOCTL_DPC_LATENCY_RESET, 0}}, microseconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    stopping = true;
    startStop.join();
    reader.join();
    resetter.join();
    EXPECT_EQ(failures.load(), 0);
}

// A very late tick asks for the 1 ms resolution again from a work item; a STOP that comes while
// it asks is not undone by it: once the STOP is answered, the resolution is the system's own.
// The work item is held at its request until the STOP cancels the resolution, or for a second
// when the STOP waits for it.
TEST(LatencyCheckRealTimeTest, AStopWhileALateTickAsksForTheResolutionLeavesItCancelled) {
    ASSERT_EQ(platform::Clock::mode(), platform::ClockMode::Real);
    RealTimeZentrel zentrel;
    ASSERT_TRUE(zentrel.handle);
    ASSERT_EQ(zentrel.request(IOCTL_DPC_LATENCY_START), 0);
    const std::uint32_t systemResolution = 156250;
    ASSERT_NE(currentTimerResolution(), systemResolution);

    struct {
        std::mutex mutex;
        std::condition_variable changed;
        int asked = 0;
        bool cancelled = false;
        bool released = false;
    } interleaving;
    struct ProbeOff {
        ~ProbeOff() { setTimerResolutionProbe(nullptr); }
    } probeOff;
    setTimerResolutionProbe([&interleaving](std::uint32_t, bool set) {
        std::unique_lock<std::mutex> lock(interleaving.mutex);
        if (!set) {
            interleaving.cancelled = true;
        } else if (interleaving.asked++ == 0) {
            interleaving.changed.notify_all();
            interleaving.changed.wait_for(lock, std::chrono::seconds(1), [&] { return interleaving.cancelled; });
            interleaving.released = true;
        }
        interleaving.changed.notify_all();
    });
    setTimerLateness(15 * platform::kTicksPerMillisecond);
    {
        std::unique_lock<std::mutex> lock(interleaving.mutex);
        ASSERT_TRUE(interleaving.changed.wait_for(lock, std::chrono::seconds(10), [&] { return interleaving.asked > 0; }))
            << "no late tick asked for the resolution";
    }
    setTimerLateness(0);
    EXPECT_EQ(zentrel.request(IOCTL_DPC_LATENCY_STOP), 0);
    {
        std::unique_lock<std::mutex> lock(interleaving.mutex);
        ASSERT_TRUE(interleaving.changed.wait_for(lock, std::chrono::seconds(10), [&] { return interleaving.released; }));
    }
    waitForWorkItems();
    setTimerResolutionProbe(nullptr);
    EXPECT_EQ(currentTimerResolution(), systemResolution) << "the resolution stays asked for after the STOP";
}
