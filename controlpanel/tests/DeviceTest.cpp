// The program with the driver loaded in this process: the device object found at start and
// after a plug, a device change after the exit, and the latency test ended with the program.
#include "ProgramFixture.h"
#include "ZentrelSide.h"

#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/ControlPanel.h"

#include "zt1usb.h"

#include <atomic>
#include <cstring>

namespace cpltest {
namespace {

using QV::ControlPanelApp;

class DeviceTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        zentrels = ZentrelSide::load();
        ASSERT_TRUE(zentrels);
    }
    void TearDown() override {
        if (running) exitProgram();
        zentrels.reset();
        ProgramTest::TearDown();
    }
    int plug() {
        const int zentrel = zentrels->plug();
        pump();
        return zentrel;
    }
    void unplug(int zentrel) {
        zentrels->unplug(zentrel);
        pump();
    }

    // Whether the driver's latency test runs, asked on a handle of the test's own.
    bool latencyTestRunning() {
        for (const auto& info : zentrels->transport().interfaces()) {
            if (std::memcmp(&info.classGuid, &GUID_DEVINTERFACE_ZT1, sizeof(GUID)) != 0) continue;
            std::uint32_t status = 0;
            auto handle = zentrels->transport().open(info.path, status);
            if (!handle) continue;
            std::uint8_t block[kLatencyTestBlockMinimum] = {};
            std::atomic<bool> done{false};
            std::uint32_t bytes = 0;
            handle->control(IOCTL_DPC_LATENCY_READ, nullptr, 0, block, sizeof block, [&](std::uint32_t, std::uint32_t n) {
                bytes = n;
                done = true;
            });
            for (int ms = 0; ms < 1000 && !done; ++ms) platform::Clock::advance(platform::kTicksPerMillisecond);
            handle->close();
            EXPECT_GE(bytes, kLatencyTestBlockMinimum);
            return block[2] != 0;
        }
        ADD_FAILURE() << "no Zentrel is listed";
        return false;
    }

    std::unique_ptr<ZentrelSide> zentrels;
};

TEST_F(DeviceTest, ADevicePresentAtStartIsOpenAndItsFiguresRead) {
    plug();
    ASSERT_TRUE(startProgram());
    QV::DRV::AudioClient::Device* device = ControlPanelApp::getDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isOpen());
    LatencyInfoBlock latency{};
    BufferSettingsBlock settings{};
    ASSERT_TRUE(device->getLatencyInfo(latency));
    ASSERT_TRUE(device->getBufferSettings(settings));
    EXPECT_EQ(std::memcmp(&latency, &device->latencyInfo(), sizeof latency), 0);
    EXPECT_EQ(std::memcmp(&settings, &device->bufferSettings(), sizeof settings), 0);
}

TEST_F(DeviceTest, ADevicePluggedInLaterIsFoundAndItsRemovalNoticed) {
    ASSERT_TRUE(startProgram());
    QV::DRV::AudioClient::Device* device = ControlPanelApp::getDevice();
    ASSERT_FALSE(device->isOpen());
    EXPECT_FALSE(window()->getScreen()->isConnected());
    // The device-changed callback reaches the screen at once, before its next poll.
    const int zentrel = plug();
    EXPECT_TRUE(device->isOpen());
    EXPECT_TRUE(window()->getScreen()->isConnected());
    EXPECT_EQ(window()->getScreen()->getInfoCode(), 0);
    unplug(zentrel);
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(window()->getScreen()->isConnected());
    EXPECT_EQ(window()->getScreen()->getInfoCode(), 1);
}

TEST_F(DeviceTest, ADeviceChangeAfterTheExitReachesNoWindow) {
    const int zentrel = plug();
    ASSERT_TRUE(startProgram());
    command(+QV::UIA::eCommand::Exit);
    EXPECT_TRUE(app()->quitFlag);
    EXPECT_EQ(app()->getMainWindow(), nullptr);
    // The device search runs until the shut-down: the removal arrives before the loop ends.
    unplug(zentrel);
    EXPECT_FALSE(ControlPanelApp::getDevice()->isOpen());
    plug();
    EXPECT_TRUE(ControlPanelApp::getDevice()->isOpen());
}

TEST_F(DeviceTest, TheLatencyTestEndsWithTheProgram) {
    plug();
    ASSERT_TRUE(startProgram());
    ASSERT_EQ(ControlPanelApp::getDevice()->startLatencyTest(), 0u);
    pump(100);
    ASSERT_TRUE(latencyTestRunning());
    exitProgram();
    EXPECT_FALSE(latencyTestRunning());
}

}  // namespace
}  // namespace cpltest
