// What one request and one handle cost, fresh and after thousands of handles have come and
// gone: neither may grow with the history of the framework's objects nor with the number of
// handles open.
#include "ZT1Device.h"
#include "SimulatedZentrels.h"
#include "platform/FreshRoot.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"
#include "zt1usb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using platform::kernel::Kernel;

namespace {

// The driver loaded into the stepped kernel with one started Zentrel.
class Rig {
public:
    Rig() {
        zentrels.plug();
        platform::Clock::advance(0);
        path = Kernel::transport().interfaces().front().path;
    }

    std::shared_ptr<platform::DeviceConnection> open() {
        std::uint32_t status = 0;
        return Kernel::transport().open(path, status);
    }
    // Opens and closes handles, each with an event read waiting in its queue when it closes.
    void churn(int handles) {
        for (int i = 0; i < handles; ++i) {
            auto handle = open();
            platform::kernel::testing::sendControl(*handle, IOCTL_USB_READ_EVENT, {}, 8);
            handle->close();
        }
    }

    platform::FreshRoot root;
    zt1usbtest::SimulatedZentrels zentrels{DriverEntry, zt1usbtest::eClock::SteppedWhileLoaded};
    std::u16string path;
};

void request(platform::DeviceConnection& handle) {
    auto r = platform::kernel::testing::sendControl(handle, IOCTL_USB_GET_DRIVER_VERSION, {}, kDriverVersionBlockSize);
    benchmark::DoNotOptimize(r->bytes);
}

// One request answered from the driver's state, with range(0) handles opened and closed before.
void RequestAfterHandles(benchmark::State& state) {
    Rig rig;
    rig.churn(static_cast<int>(state.range(0)));
    auto handle = rig.open();
    for (auto _ : state) request(*handle);
}
BENCHMARK(RequestAfterHandles)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Opening and closing one handle (with a read waiting in it) while range(0) other handles stay open.
void OpenAndCloseWithHandlesOpen(benchmark::State& state) {
    Rig rig;
    std::vector<std::shared_ptr<platform::DeviceConnection>> open;
    for (int i = 0; i < state.range(0); ++i) open.push_back(rig.open());
    for (auto _ : state) rig.churn(1);
    for (auto& h : open) h->close();
}
BENCHMARK(OpenAndCloseWithHandlesOpen)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
