// One driver-version request through the device transport alone, through Win32
// DeviceIoControl, and through the library's overlapped request; then with 100 handles open.
#include "BenchKernel.h"
#include "QV/GP/Init.h"
#include "QV/Halbus2/USBDevice.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using halbus2bench::Rig;

void BM_TransportRoundTrip(benchmark::State& state) {
    Rig rig;
    std::uint32_t status = 0;
    auto connection = rig.transport().open(rig.path, status);
    std::uint8_t block[12];
    for (auto _ : state) {
        bool done = false;
        connection->control(Rig::driverVersionCode(), nullptr, 0, block, sizeof block,
                            [&done](std::uint32_t, std::uint32_t) { done = true; });
        benchmark::DoNotOptimize(done);
    }
    connection->close();
}
BENCHMARK(BM_TransportRoundTrip);

HANDLE openDevice(const std::u16string& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// state.range(0): further handles open on the device meanwhile.
void BM_DeviceIoControlRoundTrip(benchmark::State& state) {
    Rig rig;
    std::vector<HANDLE> others;
    for (int i = 0; i < state.range(0); ++i) others.push_back(openDevice(rig.path));
    HANDLE device = openDevice(rig.path);
    std::uint8_t block[12];
    DWORD bytes = 0;
    for (auto _ : state) {
        if (!DeviceIoControl(device, Rig::driverVersionCode(), nullptr, 0, block, sizeof block, &bytes, nullptr))
            state.SkipWithError("request failed");
    }
    CloseHandle(device);
    for (HANDLE h : others) CloseHandle(h);
}
BENCHMARK(BM_DeviceIoControlRoundTrip)->Arg(0)->Arg(100);

void BM_LibraryOverlappedRoundTrip(benchmark::State& state) {
    Rig rig;
    if (!Init_GP(0x51564350, u"Bench", QV::GP::kVersion, QV::GP::kBuild)) state.SkipWithError("library start");
    std::vector<HANDLE> others;
    for (int i = 0; i < state.range(0); ++i) others.push_back(openDevice(rig.path));
    {
        QV::Halbus2::USBDevice device;
        if (!device.open(rig.path)) state.SkipWithError("open failed");
        std::uint8_t block[12];
        DWORD bytes = 0;
        for (auto _ : state) {
            if (device.deviceIoControl(Rig::driverVersionCode(), nullptr, 0, block, sizeof block, &bytes, 0, nullptr))
                state.SkipWithError("request failed");
        }
    }
    for (HANDLE h : others) CloseHandle(h);
    Deinit_GP();
}
BENCHMARK(BM_LibraryOverlappedRoundTrip)->Arg(0)->Arg(100);

}  // namespace
