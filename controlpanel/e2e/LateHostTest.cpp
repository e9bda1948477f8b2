// A panel started before zt-kernel, as at login from its autostart entry: the host that starts
// afterwards is found as one that comes back is.
#include "PanelProbe.h"
#include "PanelProcessTest.h"

#include <thread>

namespace e2e {
namespace {

using namespace std::chrono_literals;

class LateHostTest : public PanelProcessTest {};

TEST_F(LateHostTest, APanelStartedBeforeTheHostShowsTheDeviceOnceTheHostServes) {
    const tInfoBar connected = infoBarOf(true);
    const tInfoBar absent = infoBarOf(false);
    // The platform root the host will serve, with no host on it yet.
    kernel = std::make_unique<host::testing::ZtKernelProcess>();
    const auto panelStarted = std::chrono::steady_clock::now();
    ASSERT_GT(startPanel(), 0);
    ASSERT_TRUE(waitUntil([&] { return shows(absent); })) << "\"No Zentrel found. ...\" never showed";

    std::this_thread::sleep_until(panelStarted + 3s);
    const auto hostStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(startKernel());
    EXPECT_TRUE(waitUntil([&] { return shows(connected); })) << "\"Interface connected.\" never showed";
    RecordProperty("connected_after_host_start_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - hostStarted)
                                        .count()));
}

}  // namespace
}  // namespace e2e
