// A control request's round trip (the driver-version request) in the same process as the driver
// and across zt-kernel's socket, with its median and 99th percentile, and with 8 client threads.
#include "ZT1Device.h"
#include "platform/Clock.h"
#include "platform/HostClient.h"
#include "platform/HostSocket.h"
#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using platform::kernel::Kernel;
using Steady = std::chrono::steady_clock;

template <class F>
bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void roundTrip(platform::DeviceConnection& handle) {
    std::uint8_t out[kDriverVersionBlockSize];
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    handle.control(IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, out, sizeof out, [&](std::uint32_t, std::uint32_t) {
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return done; });
}

void measure(benchmark::State& state, platform::DeviceConnection& handle) {
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Steady::now();
        roundTrip(handle);
        samples.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    // Each thread's own percentiles, averaged over the threads.
    state.counters["p50_us"] = benchmark::Counter(samples[samples.size() / 2], benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(samples[samples.size() * 99 / 100], benchmark::Counter::kAvgThreads);
}

// The driver in this process, with one simulated Zentrel.
struct InProcess {
    InProcess() {
        Kernel::loadDriver(DriverEntry, u"zt1usb");
        usbsim::Zentrel::tConfig config;
        config.vendorId = ZT1_USB_VENDOR_ID;
        config.productId = ZT1_USB_PRODUCT_ID;
        config.release = 0x0018;
        device = std::make_shared<usbsim::Zentrel>(config);
        bus.attach(device);
        eventually([] { return !Kernel::transport().interfaces().empty(); });
        std::uint32_t status = 0;
        handle = Kernel::transport().open(Kernel::transport().interfaces().front().path, status);
    }
    usbsim::Bus bus;
    std::shared_ptr<usbsim::Zentrel> device;
    std::shared_ptr<platform::DeviceConnection> handle;
};

// zt-kernel in a child process on a root of its own, and a client of it.
struct AcrossProcesses {
    AcrossProcesses() {
        char pattern[] = "/tmp/zt-bench.XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("ZT_PLATFORM_ROOT", root.c_str(), 1);
        char* argv[] = {const_cast<char*>(ZT_KERNEL_PROGRAM), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn(&host, ZT_KERNEL_PROGRAM, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        struct stat st{};
        eventually([&] { return ::stat(platform::wire::hostSocketPath().c_str(), &st) == 0; });
        client = std::make_unique<platform::HostClient>(platform::wire::hostSocketPath());
        eventually([&] { return !client->interfaces().empty(); });
        for (auto& h : handles) {
            std::uint32_t status = 0;
            h = client->open(client->interfaces().front().path, status);
        }
    }
    ~AcrossProcesses() {
        for (auto& h : handles) h->close();
        client.reset();
        ::kill(host, SIGTERM);
        ::waitpid(host, nullptr, 0);
        std::filesystem::remove_all(root);
    }
    std::string root;
    pid_t host = 0;
    std::unique_ptr<platform::HostClient> client;
    std::shared_ptr<platform::DeviceConnection> handles[8];
};

InProcess& inProcess() {
    static InProcess* p = new InProcess;
    return *p;
}

AcrossProcesses& acrossProcesses() {
    static AcrossProcesses p;
    return p;
}

void BM_RoundTripInProcess(benchmark::State& state) { measure(state, *inProcess().handle); }
BENCHMARK(BM_RoundTripInProcess)->UseRealTime();

void BM_RoundTripAcrossProcesses(benchmark::State& state) {
    measure(state, *acrossProcesses().handles[state.thread_index()]);
}
BENCHMARK(BM_RoundTripAcrossProcesses)->UseRealTime();
BENCHMARK(BM_RoundTripAcrossProcesses)->Threads(8)->UseRealTime();

}  // namespace
