#include "KernelFixture.h"

#include "platform/kernel/ChildDevices.h"

#include <cstring>

using platform::kernel::ChildDevice;
using platform::kernel::Kernel;

namespace {

DEFINE_GUID(GUID_TEST_BUS, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);
DEFINE_GUID(GUID_TEST_DIRECT_CALLS, 0x99999999, 0x8888, 0x7777, 0x66, 0x66, 0x55, 0x55, 0x44, 0x44, 0x33, 0x33);

struct TestInterface {
    INTERFACE header;
    void* object;
};

int references = 0;
int exportedObject;
WDFDEVICE lastChild = nullptr;
void reference(PVOID) { ++references; }
void dereference(PVOID) { --references; }

UNICODE_STRING text(const char16_t* s) {
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, reinterpret_cast<PCWSTR>(s));
    return u;
}

// What a bus driver does in its prepare hardware: one static child with its identity and one
// interface of direct calls.
NTSTATUS createChild() {
    PNP_BUS_INFORMATION bus{GUID_TEST_BUS, PNPBus, 3};
    WdfDeviceSetBusInformationForChildren(hooks().device, &bus);
    PWDFDEVICE_INIT init = WdfPdoInitAllocate(hooks().device);
    if (!init) return STATUS_INSUFFICIENT_RESOURCES;
    WdfDeviceInitSetDeviceType(init, FILE_DEVICE_BUS_EXTENDER);
    UNICODE_STRING id = text(u"TEST_ENUM\\CHILD"), instance = text(u"0"), description = text(u"Child"),
                   location = text(u"Slot");
    NTSTATUS status = WdfPdoInitAssignDeviceID(init, &id);
    if (NT_SUCCESS(status)) status = WdfPdoInitAssignInstanceID(init, &instance);
    if (NT_SUCCESS(status)) status = WdfPdoInitAddHardwareID(init, &id);
    if (NT_SUCCESS(status)) status = WdfPdoInitAddCompatibleID(init, &id);
    if (NT_SUCCESS(status)) status = WdfPdoInitAddDeviceText(init, &description, &location, 1033);
    WdfPdoInitSetDefaultLocale(init, 1033);
    WDFDEVICE child = nullptr;
    if (NT_SUCCESS(status)) status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &child);
    if (!NT_SUCCESS(status)) {
        WdfDeviceInitFree(init);
        return status;
    }
    lastChild = child;
    status = WdfFdoAddStaticChild(hooks().device, child);
    if (!NT_SUCCESS(status)) return status;
    EXPECT_EQ(WdfFdoAddStaticChild(hooks().device, child), STATUS_OBJECT_NAME_EXISTS);
    TestInterface exported{{sizeof(TestInterface), 0x0101, nullptr, reference, dereference}, &exportedObject};
    WDF_QUERY_INTERFACE_CONFIG config;
    WDF_QUERY_INTERFACE_CONFIG_INIT(&config, &exported.header, &GUID_TEST_DIRECT_CALLS, nullptr);
    status = WdfDeviceAddQueryInterface(child, &config);
    exported.object = nullptr;  // the framework answers queries from its own copy
    return status;
}

using ChildDeviceTest = KernelTest;

}  // namespace

TEST_F(ChildDeviceTest, AStaticChildCarriesItsIdentityAndGoesWithItsParent) {
    hooks().prepareHardware = createChild;
    attach();
    std::vector<ChildDevice> children = platform::kernel::childDevices(id);
    ASSERT_EQ(children.size(), 1u);
    const ChildDevice& c = children[0];
    EXPECT_EQ(c.deviceId, u"TEST_ENUM\\CHILD");
    EXPECT_EQ(c.instanceId, u"0");
    EXPECT_EQ(c.hardwareIds, std::vector<std::u16string>{u"TEST_ENUM\\CHILD"});
    EXPECT_EQ(c.compatibleIds, std::vector<std::u16string>{u"TEST_ENUM\\CHILD"});
    ASSERT_EQ(c.texts.size(), 1u);
    EXPECT_EQ(c.texts[0].description, u"Child");
    EXPECT_EQ(c.texts[0].location, u"Slot");
    EXPECT_EQ(c.texts[0].locale, 1033u);
    EXPECT_EQ(c.defaultLocale, 1033u);
    EXPECT_EQ(c.deviceType, 42u);
    EXPECT_EQ(std::memcmp(&c.busInformation.BusTypeGuid, &GUID_TEST_BUS, sizeof(GUID)), 0);
    EXPECT_EQ(c.busInformation.LegacyBusType, PNPBus);
    EXPECT_EQ(c.busInformation.BusNumber, 3u);
    EXPECT_TRUE(c.present);

    const platform::kernel::DeviceId parent = id;
    detach();
    EXPECT_TRUE(platform::kernel::childDevices(parent).empty()) << "removed with its parent";
}

TEST_F(ChildDeviceTest, TheQueryInterfaceHandsOutTheRegisteredCopyAndReferencesIt) {
    hooks().prepareHardware = createChild;
    attach();
    references = 0;
    TestInterface got{};
    struct Case {
        const GUID* type;
        USHORT size;
        NTSTATUS status;
    } cases[] = {
        {&GUID_TEST_BUS, sizeof got, STATUS_NOT_SUPPORTED},
        {&GUID_TEST_DIRECT_CALLS, sizeof(INTERFACE), STATUS_INVALID_PARAMETER},
        {&GUID_TEST_DIRECT_CALLS, sizeof got, STATUS_SUCCESS},
    };
    for (const Case& k : cases)
        EXPECT_EQ(platform::kernel::queryChildInterface(id, 0, *k.type, &got.header, k.size, 0x0101), k.status);
    EXPECT_EQ(got.header.Size, sizeof got);
    EXPECT_EQ(got.header.Version, 0x0101);
    EXPECT_EQ(got.object, &exportedObject) << "the copy made at registration";
    EXPECT_EQ(references, 1);
    EXPECT_EQ(platform::kernel::queryChildInterface(id, 1, GUID_TEST_DIRECT_CALLS, &got.header, sizeof got, 0),
              STATUS_NO_SUCH_DEVICE);

    // Reported removed by its parent, the child is gone for the drivers above it.
    WDF_DEVICE_STATE state;
    WDF_DEVICE_STATE_INIT(&state);
    state.Removed = WdfTrue;
    WdfDeviceSetDeviceState(lastChild, &state);
    EXPECT_FALSE(platform::kernel::childDevices(id)[0].present);
    EXPECT_EQ(platform::kernel::queryChildInterface(id, 0, GUID_TEST_DIRECT_CALLS, &got.header, sizeof got, 0),
              STATUS_NO_SUCH_DEVICE);
}

TEST_F(ChildDeviceTest, ACreateCarriesTheOpenersAccessRightsMapped) {
    ACCESS_MASK seen = 0;
    hooks().fileCreate = [&seen](WDFREQUEST request, WDFFILEOBJECT) {
        WDF_REQUEST_PARAMETERS parameters;
        WDF_REQUEST_PARAMETERS_INIT(&parameters);
        WdfRequestGetParameters(request, &parameters);
        EXPECT_EQ(parameters.Type, WdfRequestTypeCreate);
        seen = parameters.Parameters.Create.SecurityContext->DesiredAccess;
        WdfRequestComplete(request, STATUS_SUCCESS);
    };
    attach();
    const std::u16string path = Kernel::transport().interfaces().front().path;
    struct Case {
        std::uint32_t asked;
        ACCESS_MASK writeBit;
    } cases[] = {{0x80000000u, 0}, {0x40000000u, FILE_WRITE_DATA}, {0xC0000000u, FILE_WRITE_DATA}, {0, 0},
                 {0x10000000u, FILE_WRITE_DATA}, {FILE_READ_DATA, 0}};
    for (const Case& c : cases) {
        std::uint32_t status = 0;
        auto handle = Kernel::transport().openWithAccess(path, c.asked, status);
        ASSERT_TRUE(handle);
        EXPECT_EQ(seen & FILE_WRITE_DATA, c.writeBit) << std::hex << c.asked;
        handle->close();
    }
    std::uint32_t status = 0;
    Kernel::transport().open(path, status)->close();
    EXPECT_EQ(seen & (FILE_READ_DATA | FILE_WRITE_DATA), ACCESS_MASK(FILE_READ_DATA | FILE_WRITE_DATA))
        << "a handle opened without naming rights reads and writes";
}
