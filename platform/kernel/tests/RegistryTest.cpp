#include "KernelFixture.h"

#include "platform/FreshRoot.h"
#include "wdfregistry.h"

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
