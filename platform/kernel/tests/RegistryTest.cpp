#include "KernelFixture.h"

#include "platform/FreshRoot.h"
#include "platform/RegistryStoreTesting.h"
#include "wdfregistry.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class RegistryTest : public KernelTest {
protected:
    platform::FreshRoot root;
};

NTSTATUS query(WDFKEY key, const char16_t* name, ULONG* value) {
    UNICODE_STRING n;
    RtlInitUnicodeString(&n, name);
    return WdfRegistryQueryULong(key, &n, value);
}

WDFKEY driverKey() {
    WDFKEY key = nullptr;
    EXPECT_EQ(WdfDeviceOpenRegistryKey(hooks().device, PLUGPLAY_REGKEY_DRIVER, KEY_READ | STANDARD_RIGHTS_ALL,
                                       WDF_NO_OBJECT_ATTRIBUTES, &key),
              STATUS_SUCCESS);
    return key;
}

}  // namespace

TEST_F(RegistryTest, DriverValuesSurviveTheDevicesRemovalAndReturn) {
    attach();
    WDFKEY key = driverKey();
    ULONG value = 0;
    EXPECT_EQ(query(key, u"SampleRate", &value), STATUS_OBJECT_NAME_NOT_FOUND);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"SampleRate");
    EXPECT_EQ(WdfRegistryAssignULong(key, &name, 96000), STATUS_SUCCESS) << "a key opened for reading still writes";
    WdfRegistryClose(key);
    detach();

    attach();
    key = driverKey();
    EXPECT_EQ(query(key, u"samplerate", &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 96000u);
    WdfRegistryClose(key);
}

// The machine hive's change log deleted under an open key, then a disk that refuses writes: the
// first write makes the key again and lands, the second is refused and told once with the key.
TEST_F(RegistryTest, AWriteThroughAnOpenKeyLandsAfterItsLogWentAndIsToldWhenRefused) {
    attach();
    WDFKEY key = driverKey();
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"SampleRate");
    ASSERT_EQ(WdfRegistryAssignULong(key, &name, 44100), STATUS_SUCCESS);
    const auto log = root.path() / "registry" / "machine.hive.log";
    ASSERT_TRUE(std::filesystem::remove(log));
    EXPECT_EQ(WdfRegistryAssignULong(key, &name, 48000), STATUS_SUCCESS);
    ULONG value = 0;
    EXPECT_EQ(query(key, u"SampleRate", &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 48000u);
    EXPECT_TRUE(std::filesystem::exists(log));

    std::vector<std::string> told;
    platform::setRegistryReportSink([&](const std::string& line) { told.push_back(line); });
    platform::setRegistryWriteFailure(ENOSPC);
    EXPECT_EQ(WdfRegistryAssignULong(key, &name, 96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(WdfRegistryAssignULong(key, &name, 96000), STATUS_UNSUCCESSFUL);
    platform::setRegistryWriteFailure(0);
    platform::setRegistryReportSink(nullptr);
    EXPECT_EQ(query(key, u"SampleRate", &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 48000u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("registry: cannot store a change to HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\", 0), 0u)
        << told[0];
    EXPECT_NE(told[0].find(log.string() + ": No space left on device"), std::string::npos) << told[0];
    WdfRegistryClose(key);
}
