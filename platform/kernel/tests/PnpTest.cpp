#include "KernelFixture.h"

using platform::kernel::Kernel;
using Log = std::vector<std::string>;

using PnpTest = KernelTest;

TEST_F(PnpTest, StartPowerCyclesAndSurpriseRemovalRunTheCallbacksInTheFrameworksOrder) {
    attach();
    EXPECT_EQ(hooks().log, (Log{"PrepareHardware", "D0Entry", "SelfManagedIoInit"}));
    EXPECT_EQ(Kernel::deviceState(id), Kernel::eDeviceState::Started);
    EXPECT_EQ(Kernel::transport().interfaces().size(), 1u);

    hooks().log.clear();
    Kernel::setDevicePower(id, PowerDeviceD3);
    Kernel::setDevicePower(id, PowerDeviceD0);
    settle();
    EXPECT_EQ(hooks().log, (Log{"SelfManagedIoSuspend", "D0Exit", "D0Entry", "SelfManagedIoRestart"}));

    hooks().log.clear();
    detach();
    EXPECT_EQ(hooks().log, (Log{"SelfManagedIoSuspend", "D0Exit", "SelfManagedIoFlush", "ReleaseHardware",
                                "SelfManagedIoCleanup"}));
    EXPECT_TRUE(Kernel::transport().interfaces().empty());
}

TEST_F(PnpTest, FailedStartReleasesTheHardwareAndNeverEnablesTheInterface) {
    struct Case {
        bool prepareFails;
        Log expected;
    } cases[] = {
        {true, {"PrepareHardware", "ReleaseHardware"}},
        {false, {"PrepareHardware", "D0Entry", "ReleaseHardware"}},
    };
    for (const Case& c : cases) {
        hooks().log.clear();
        hooks().prepareHardware = [&] { return c.prepareFails ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS; };
        hooks().d0Entry = [] { return STATUS_IO_TIMEOUT; };
        attach();
        EXPECT_EQ(hooks().log, c.expected);
        EXPECT_EQ(Kernel::deviceState(id), Kernel::eDeviceState::Removed) << "a failed device is gone";
        EXPECT_TRUE(Kernel::transport().interfaces().empty());
        id = 0;
    }
}

TEST_F(PnpTest, InterfaceArrivalAndRemovalReachTheTransportsListeners) {
    std::vector<std::pair<std::u16string, bool>> seen;
    int listener = Kernel::transport().addListener(
        [&](const platform::DeviceInterfaceInfo& info, bool arrived) { seen.emplace_back(info.path, arrived); });
    attach();
    detach();
    Kernel::transport().removeListener(listener);
    const std::u16string path = u"\\\\?\\usb#vid_1234&pid_5678#test0001#{1c2d3e4f-1111-2222-3344-5566778899aa}";
    EXPECT_EQ(seen, (std::vector<std::pair<std::u16string, bool>>{{path, true}, {path, false}}));
}

// Once a device has been removed, or failed to start, it never reads as being added again, also
// while the operation that deleted it is still returning (a host waiting for the removal to
// finish looks then).
TEST_F(PnpTest, ADeviceDeletedByItsOperationIsNotBeingAddedAgain) {
    for (const bool startFails : {false, true}) {
        SCOPED_TRACE(startFails ? "a failed start" : "a removal");
        std::vector<Kernel::eDeviceState> seen;
        hooks().deviceCleanup = [&] { seen.push_back(Kernel::deviceState(id)); };
        hooks().d0Entry = [&] { return startFails ? STATUS_IO_TIMEOUT : STATUS_SUCCESS; };
        id = Kernel::deviceArrived(port);
        settle();
        if (!startFails) detach();
        EXPECT_EQ(seen, std::vector<Kernel::eDeviceState>{Kernel::eDeviceState::Removed});
        id = 0;
    }
}

TEST_F(PnpTest, HandlesOutliveTheRemovedDeviceAndCloseAfterwards) {
    attach();
    auto handle = open();
    ASSERT_TRUE(handle);
    detach();
    hooks().log.clear();
    auto r = control(*handle, 0x222000, {}, 0);
    EXPECT_TRUE(r->done);
    EXPECT_EQ(r->status, static_cast<std::uint32_t>(STATUS_INVALID_DEVICE_STATE));
    handle->close();
    EXPECT_EQ(hooks().log, (Log{"FileCleanup", "FileClose"}));
}

// Each device's Plug and Play runs on its own: while one device's start waits on its hardware,
// another device's removal goes through, and the waiting start still finishes afterwards.
TEST_F(PnpTest, ADevicesStuckStartHoldsUpNoOtherDevice) {
    attach();
    const auto first = id;
    bool waited = false, removedMeanwhile = false;
    hooks().prepareHardware = [&] {
        KEVENT never;
        KeInitializeEvent(&never, NotificationEvent, FALSE);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -10 * 1000 * 1000;  // 1 s
        waited = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT;
        removedMeanwhile = Kernel::deviceState(first) == Kernel::eDeviceState::Removed;
        return STATUS_SUCCESS;
    };
    const auto second = Kernel::deviceArrived(std::make_shared<ScriptedPort>());
    Kernel::deviceRemoved(first);
    settle();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(removedMeanwhile) << "the removal waited for the other device's start";
    EXPECT_EQ(Kernel::deviceState(second), Kernel::eDeviceState::Started);
    id = second;
}
