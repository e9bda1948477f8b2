// A control request's round trip (the driver-version request) in the same process as the driver,
// as a program sends it (DeviceIoControl, its buffers checked), and across zt-kernel's socket,
// with its median, 90th and 99th percentile, and with 8 client threads; beside their floors in the
// same run: the device transport beneath DeviceIoControl and a system call (getppid) for the
// request in the process, and a bare Unix-socket ping-pong between two processes for the one
// across them. A request that fails fails its benchmark: a failure is no round trip.
//
// What the benchmarks need is set up on the main thread before any of them runs: zt-kernel is
// tied to the thread that starts it and ends with it, and a benchmark's threads end with its run.
#include "platform/Clock.h"
#include "platform/EchoChild.h"
#include "platform/HostClient.h"
#include "platform/HostSocket.h"
#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"
#include "zt1usbEntry.h"
#include "Win32Device.h"
#include "ZtKernelProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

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

// Sent as a synchronous DeviceIoControl sends it: the caller waits for its own completion.
// Whether the request succeeded.
bool roundTrip(platform::DeviceConnection& handle) {
    std::uint8_t out[kDriverVersionBlockSize];
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::uint32_t status = 0;
    const std::uint64_t id = handle.controlAwaited(IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, out, sizeof out,
                                                   [&](std::uint32_t s, std::uint32_t) {
                                                       std::lock_guard<std::mutex> g(m);
                                                       status = s;
                                                       done = true;
                                                       cv.notify_one();
                                                   });
    handle.awaitCompletion(id);
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return done; });
    return status == 0;
}

// Times each call of once() and reports the percentiles of this thread, averaged over the threads.
// once() answers whether its request succeeded; the first that did not fails the benchmark.
template <class F>
void measure(benchmark::State& state, F once) {
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Steady::now();
        const bool succeeded = once();
        samples.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
        if (!succeeded) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    for (const auto& [name, fraction] : {std::pair{"p50_us", 0.5}, {"p90_us", 0.9}, {"p99_us", 0.99}})
        state.counters[name] = benchmark::Counter(samples[static_cast<std::size_t>(fraction * (samples.size() - 1))],
                                                  benchmark::Counter::kAvgThreads);
}

void measure(benchmark::State& state, platform::DeviceConnection* handle) {
    if (!handle) return state.SkipWithError("the device did not open");
    measure(state, [handle] { return roundTrip(*handle); });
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
        const auto interfaces = Kernel::transport().interfaces();
        if (interfaces.empty()) return;
        std::uint32_t status = 0;
        handle = Kernel::transport().open(interfaces.front().path, status);
        win32 = std::make_unique<hostbench::Win32Device>(interfaces.front().path);
    }
    usbsim::Bus bus;
    std::shared_ptr<usbsim::Zentrel> device;
    std::shared_ptr<platform::DeviceConnection> handle;
    std::unique_ptr<hostbench::Win32Device> win32;
};

// zt-kernel in a child process on a root of its own, and a client of it.
struct AcrossProcesses {
    AcrossProcesses() {
        if (!host.start()) return;
        client = std::make_unique<platform::HostClient>(platform::wire::hostSocketPath());
        eventually([&] { return !client->interfaces().empty(); });
        const auto interfaces = client->interfaces();
        if (interfaces.empty()) return;
        for (auto& h : handles) {
            std::uint32_t status = 0;
            h = client->open(interfaces.front().path, status);
        }
    }
    ~AcrossProcesses() {
        for (auto& h : handles)
            if (h) h->close();
        client.reset();
    }
    host::testing::ZtKernelProcess host;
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

void BM_SystemCallFloor(benchmark::State& state) {
    measure(state, [] { return ::getppid() > 0; });
}
BENCHMARK(BM_SystemCallFloor)->UseRealTime();

// One byte there and back between this process and a child that echoes it.
void BM_UnixSocketPingPongFloor(benchmark::State& state) {
    platform::EchoChild echo;
    measure(state, [&] { return echo.ping(); });
}
BENCHMARK(BM_UnixSocketPingPongFloor)->UseRealTime();

// The device transport beneath DeviceIoControl: what the request costs without the Win32 call.
void BM_TransportInProcessFloor(benchmark::State& state) { measure(state, inProcess().handle.get()); }
BENCHMARK(BM_TransportInProcessFloor)->UseRealTime();

// As a program sends it: DeviceIoControl, with the check of its buffers, on a synchronous handle.
void BM_RoundTripInProcess(benchmark::State& state) {
    hostbench::Win32Device* device = inProcess().win32.get();
    if (!device || !device->opened()) return state.SkipWithError("the device did not open");
    std::uint8_t out[kDriverVersionBlockSize];
    measure(state, [&] { return device->request(IOCTL_USB_GET_DRIVER_VERSION, out, sizeof out) == 0; });
}
BENCHMARK(BM_RoundTripInProcess)->UseRealTime();

void BM_RoundTripAcrossProcesses(benchmark::State& state) {
    measure(state, acrossProcesses().handles[state.thread_index()].get());
}
BENCHMARK(BM_RoundTripAcrossProcesses)->UseRealTime();
BENCHMARK(BM_RoundTripAcrossProcesses)->Threads(8)->UseRealTime();

}  // namespace

// The benchmarks' own main, so that their driver and their zt-kernel are set up on the main
// thread, which lives as long as the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    inProcess();
    acrossProcesses();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
