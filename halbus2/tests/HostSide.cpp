// The driver in a zt-kernel child process with two simulated Zentrels, both unplugged at the
// start; attaching plugs the first one that is out.
#include <cstdio>
#include "KernelSide.h"

#include "ZtKernelProcess.h"
#include "platform/HostClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace halbus2test {
namespace {

// Number of simulated Zentrels the child is started with; it sizes plugged_ and bounds the numbers
// attach hands out, 1 to kZentrels.
constexpr int kZentrels = 2;

// Plugging and unplugging go through separate "zt-kernel ctl" runs, while the interfaces they
// cause are watched through the client connected to the child's socket.
class HostProcessSide : public DriverSide {
public:
    // The client needs the socket of a started host, and the unplug is sent only once both
    // devices' interfaces are listed, so every test begins with none. Returns false at the first
    // step that fails.
    bool start() {
        if (!host_.start({"--devices", std::to_string(kZentrels)})) return false;
        client_ = std::make_unique<platform::HostClient>(host_.socketPath());
        // The host plugs its devices in as it starts; the tests begin with none.
        if (!waitForInterfaces(kZentrels) || !control("unplug") || !waitForInterfaces(0)) return false;
        return true;
    }
    // The client is dropped before the host is stopped; any text stopCleanly returns fails the
    // test.
    ~HostProcessSide() override {
        client_.reset();
        EXPECT_EQ(host_.stopCleanly(), "");
    }

    platform::DeviceTransport& transport() override { return *client_; }
    // Plugs the lowest-numbered Zentrel still out and returns its 1-based number; with Zentrel 1
    // in, it plugs 2 and returns 2. Once both are in it records a failure and returns 0.
    int attach() override {
        for (int i = 0; i < kZentrels; ++i) {
            if (plugged_[i]) continue;
            EXPECT_TRUE(control("plug", i + 1));
            plugged_[i] = true;
            return i + 1;
        }
        ADD_FAILURE() << "every simulated Zentrel of the host is plugged in already";
        return 0;
    }
    // Numbers outside 1..kZentrels, or not plugged, are ignored, so a second detach of one Zentrel
    // sends no second unplug.
    void detach(int zentrel) override {
        if (zentrel < 1 || zentrel > kZentrels || !plugged_[zentrel - 1]) return;
        EXPECT_TRUE(control("unplug", zentrel));
        plugged_[zentrel - 1] = false;
    }

private:
    // Runs "zt-kernel ctl <verb> [n]" as its own process; n is appended only when nonzero, so
    // control("unplug") goes without a number. Exit code 0 is success; otherwise the code and both
    // captured outputs go to stderr.
    static bool control(const std::string& verb, int zentrel = 0) {
        std::vector<std::string> args{"ctl", verb};
        if (zentrel) args.push_back(std::to_string(zentrel));
        std::string errors, output;
        const int code = host::testing::ZtKernelProcess::run(args, &errors, &output);
        if (code != 0) std::fprintf(stderr, "zt-kernel ctl %s: exit %d: %s%s\n", verb.c_str(), code, output.c_str(), errors.c_str());
        return code == 0;
    }
    // Polls the client's interface list every 2 ms until its size is exactly count, giving up
    // after 10 s; waiting for 0 therefore waits until all interfaces are gone.
    bool waitForInterfaces(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (client_->interfaces().size() != count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    host::testing::ZtKernelProcess host_;
    std::unique_ptr<platform::HostClient> client_;
    // Entry i is true while Zentrel i + 1 is plugged; all start false, matching the unplug done in
    // start.
    bool plugged_[kZentrels] = {};
};

}  // namespace

// A failed start is recorded here and null returned; the destroyed side still stops its host.
std::unique_ptr<DriverSide> DriverSide::hostProcess() {
    auto side = std::make_unique<HostProcessSide>();
    const bool started = side->start();
    EXPECT_TRUE(started) << "zt-kernel did not start with its devices unplugged";
    if (!started) return nullptr;
    return side;
}

}  // namespace halbus2test
