// The child device for the kernel-streaming audio driver and its client interface: identity,
// the query interface, connecting, the features notification, MIDI both ways, the GUID and
// data-range tables, and removal.
#include "KernelStreamingDriver.h"
#include "ZentrelFixture.h"

#include <cstring>

namespace {

using platform::kernel::Kernel;

// False when a is null; otherwise the two GUIDs are compared byte by byte.
bool sameGuid(const GUID* a, const GUID& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

class KernelStreamingClientTest : public OpenDeviceTest {
protected:
    // The bus id of the simulated device, which the child-device and query-interface calls take.
    platform::kernel::DeviceId id() const { return bus->deviceId(*z); }
    KernelStreamingDriver ks;
};

}  // namespace

TEST_F(KernelStreamingClientTest, TheChildDeviceCarriesItsIdsTextsAndBusInformation) {
    // The device enumerates exactly one child, whose device, hardware and compatible ids are the
    // same string.
    std::vector<platform::kernel::ChildDevice> children = platform::kernel::childDevices(id());
    ASSERT_EQ(children.size(), 1u);
    const platform::kernel::ChildDevice& c = children[0];
    EXPECT_EQ(c.deviceId, u"QVUSB_ENUM\\QVZT1_AVS");
    EXPECT_EQ(c.instanceId, u"0");
    EXPECT_EQ(c.hardwareIds, std::vector<std::u16string>{u"QVUSB_ENUM\\QVZT1_AVS"});
    EXPECT_EQ(c.compatibleIds, std::vector<std::u16string>{u"QVUSB_ENUM\\QVZT1_AVS"});
    ASSERT_EQ(c.texts.size(), 1u);
    EXPECT_EQ(c.texts[0].description, u"Zentrel WDM Audio");
    EXPECT_EQ(c.texts[0].location, u"Zentrel");
    EXPECT_EQ(c.texts[0].locale, 1033u);
    EXPECT_EQ(c.defaultLocale, 1033u);
    EXPECT_EQ(c.deviceType, 42u);
    const GUID busType = {0x1530ea73, 0x086b, 0x11d1, {0xa0, 0x9f, 0x00, 0xc0, 0x4f, 0xc3, 0x40, 0xb1}};
    EXPECT_TRUE(sameGuid(&c.busInformation.BusTypeGuid, busType));
    EXPECT_EQ(c.busInformation.LegacyBusType, 15);
    EXPECT_EQ(c.busInformation.BusNumber, 0u);
    EXPECT_TRUE(c.present);
}

TEST_F(KernelStreamingClientTest, TheQueryInterfaceLeadsToTheDevicesClientObject) {
    ASSERT_TRUE(ks.load(id()));
    EXPECT_EQ(ks.clientInterface.header.Size, 40u);
    EXPECT_EQ(ks.clientInterface.header.Version, 0x0101u);
    EXPECT_EQ(ks.clientInterface.header.Context, nullptr);
    ASSERT_TRUE(ks.clientInterface.header.InterfaceReference && ks.clientInterface.header.InterfaceDereference);
    ks.clientInterface.header.InterfaceReference(nullptr);  // does nothing, and may be called
    ks.clientInterface.header.InterfaceDereference(nullptr);
    // The interface's object pointer is the function device's own object, seen through its client
    // base class.
    EXPECT_EQ(ks.clientInterface.object, static_cast<QV::DRV::AudioMidiDeviceClientImpl*>(deviceObject(*z)));
}

TEST_F(KernelStreamingClientTest, ConnectingTellsTheFeaturesNowOrAtTheNextPowerUp) {
    ASSERT_TRUE(ks.load(id()));
    // Connecting to a ready device delivers the features notification from within connect.
    ks.connect();
    ASSERT_EQ(ks.features.size(), 1u) << "the device is ready";
    const QV::DRV::DeviceFeaturesNotification& f = ks.features[0];
    const UCHAR* block = deviceObject(*z)->features();
    EXPECT_EQ(f.size, 32u);
    EXPECT_EQ(f.kind, 6u);
    // Channel counts are the integer mean of two bytes of the device's features block: bytes 9 and
    // 11 holding 4 and 3 give 3 inputs.
    EXPECT_EQ(f.inputChannels, (ULONG(block[9]) + block[11]) / 2);
    EXPECT_EQ(f.outputChannels, (ULONG(block[8]) + block[10]) / 2);
    EXPECT_EQ(f.midiInputPorts, 1u);
    EXPECT_EQ(f.midiOutputPorts, 1u);
    EXPECT_EQ(f.physicalDevice, platform::kernel::physicalDevice(id()));
    EXPECT_NE(f.physicalDevice, nullptr);

    // Disconnected and powered down to D3, the device is not ready, so a new connect tells
    // nothing. The return to D0 then notifies the client that connected while it was down.
    ks.disconnect();
    Kernel::setDevicePower(id(), PowerDeviceD3);
    settle();
    ks.connect();
    EXPECT_EQ(ks.features.size(), 1u) << "not ready: nothing to tell yet";
    Kernel::setDevicePower(id(), PowerDeviceD0);
    settle();
    EXPECT_EQ(ks.features.size(), 2u) << "the power-up tells the client that connected meanwhile";
}

TEST_F(KernelStreamingClientTest, TheGuidAndDataRangeTablesByKindAndIndex) {
    ASSERT_TRUE(ks.load(id()));
    QV::DRV::AudioMidiDeviceClientImpl& d = ks.device();
    const GUID inputRange = {0x424e14ba, 0x6614, 0x4760, {0x93, 0x58, 0x84, 0x61, 0x20, 0x5e, 0x7f, 0x2d}};
    const GUID outputRange = {0x93f44b2d, 0x4fcd, 0x488f, {0x80, 0xad, 0xe6, 0x94, 0x54, 0x99, 0x14, 0xdc}};
    struct Case {
        ULONG kind, index;
        const GUID* expected;  // null: no GUID
    } cases[] = {
        {1, 0, nullptr}, {2, 0, nullptr}, {2, 1, nullptr}, {3, 0, &inputRange}, {4, 0, &outputRange},
        {1, 1, nullptr}, {5, 0, nullptr}, {0, 0, nullptr},
    };
    // Declared after the table, these GUIDs are hooked into its first three cases by the
    // assignments below: kind 1 index 0, kind 2 index 0 and kind 2 index 1. Kind 1 with index 1
    // gets none.
    const GUID zentrel[3] = {{0xe765c3ec, 0x638c, 0x49f2, {0xa4, 0x34, 0x20, 0x96, 0x6d, 0x6a, 0xdd, 0x8a}},
                             {0xf489f562, 0x9991, 0x41a8, {0xbd, 0xde, 0xa7, 0x1c, 0xae, 0x6d, 0x2b, 0xe5}},
                             {0x1b9a9f13, 0xf831, 0x44ff, {0xa2, 0x99, 0xad, 0x5f, 0x05, 0x99, 0x41, 0xe4}}};
    cases[0].expected = &zentrel[0];
    cases[1].expected = &zentrel[1];
    cases[2].expected = &zentrel[2];
    for (const Case& c : cases) {
        const GUID* g = d.getGuid(c.kind, c.index);
        if (c.expected)
            EXPECT_TRUE(sameGuid(g, *c.expected)) << c.kind << ", " << c.index;
        else
            EXPECT_EQ(g, nullptr) << c.kind << ", " << c.index;
    }
    // The base class ignores the index.
    const GUID kind1 = {0x185fedf9, 0x9905, 0x11d1, {0x95, 0xa9, 0x00, 0xc0, 0x4f, 0xb9, 0x25, 0xd3}};
    // The qualified call skips the device's override, so the base class answers for kind 1 with
    // any index, here 5.
    EXPECT_TRUE(sameGuid(d.AudioMidiDeviceClientImpl::getGuid(1, 5), kind1));

    // Kinds 1 and 2 carry the device interface GUID at guids[1] of their data range; kinds 5 and 0
    // have no data range at all.
    for (ULONG kind : {1u, 2u}) {
        const QV::DRV::ClientDataRange* r = d.getDataRange(kind);
        ASSERT_TRUE(r);
        EXPECT_TRUE(sameGuid(&r->guids[1], GUID_DEVINTERFACE_ZT1));
        EXPECT_TRUE(sameGuid(&r->guids[3], GUID{}));
        EXPECT_EQ(r->words[0], 3u);
        EXPECT_EQ(r->words[1], 1u);
    }
    const QV::DRV::ClientDataRange* r3 = d.getDataRange(3);
    ASSERT_TRUE(r3);
    EXPECT_TRUE(sameGuid(&r3->guids[2], inputRange));
    EXPECT_TRUE(sameGuid(&r3->guids[3], inputRange));
    EXPECT_EQ(r3->words[0], 257u);
    EXPECT_TRUE(sameGuid(&d.getDataRange(4)->guids[1], outputRange));
    EXPECT_EQ(d.getDataRange(5), nullptr);
    EXPECT_EQ(d.getDataRange(0), nullptr);
}

TEST_F(KernelStreamingClientTest, MidiFromTheDeviceReachesTheClientOnlyOnAnnouncedPorts) {
    ASSERT_TRUE(ks.load(id()));
    ks.connect();
    // Input MIDI packets are code 6, port, count, then bytes. Only two reach the client: the count
    // of 10 is cut to the one byte carried, and the packet with no byte goes to the handles only.
    // Ports 1 and 0xFF are not announced.
    z->sendPacket({6, 0, 3, 0x90, 60, 100});
    z->sendPacket({6, 0, 10, 0xF8});         // says 10, carries 1
    z->sendPacket({6, 0, 1});                // no MIDI byte: the handles only
    z->sendPacket({6, 1, 1, 0xF8});          // port 1: the Zentrel has one MIDI input port
    z->sendPacket({6, 0xFF, 2, 0x80, 60});
    advanceMs(10);
    ASSERT_EQ(ks.midiIn.size(), 2u);
    EXPECT_EQ(ks.midiIn[0].port, 0u);
    EXPECT_EQ(ks.midiIn[0].bytes, (Bytes{0x90, 60, 100}));
    // MIDI from the device carries a time stamp; injected MIDI below arrives with 0.
    EXPECT_NE(ks.midiIn[0].timeStamp, 0);
    EXPECT_EQ(ks.midiIn[1].bytes, (Bytes{0xF8}));
}

TEST_F(KernelStreamingClientTest, InjectedMidiReachesTheConnectedClientOrFails) {
    // With no client connected, the injection is refused as an invalid request rather than as bad
    // input.
    EXPECT_EQ(control(*handle, IOCTL_USB_INJECT_MIDI, {0, 1, 0xF8})->status, status(STATUS_INVALID_DEVICE_REQUEST))
        << "no client connected";
    ASSERT_TRUE(ks.load(id()));
    ks.connect();
    struct Case {
        Bytes input;
        std::uint32_t status;
    } cases[] = {
        {{0}, status(STATUS_INVALID_PARAMETER)},
        {{1, 1, 0xF8}, status(STATUS_INVALID_PARAMETER)},  // one MIDI input port
        {{0, 3, 0x90, 60}, status(STATUS_INVALID_PARAMETER)},
        {Bytes(64, 0), 0},
        {{0, 3, 0x90, 60, 100}, 0},
    };
    // The 64-byte case is patched after construction. Its count byte becomes 62, above the 61
    // bytes a packet may carry, so its expected status turns to invalid parameter.
    cases[3].input[1] = 62;  // more than 61 bytes
    cases[3].status = status(STATUS_INVALID_PARAMETER);
    for (const Case& c : cases) EXPECT_EQ(control(*handle, IOCTL_USB_INJECT_MIDI, c.input)->status, c.status);
    // Only the well-formed injection, port 0 with three bytes, reaches the client.
    ASSERT_EQ(ks.midiIn.size(), 1u);
    EXPECT_EQ(ks.midiIn[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_EQ(ks.midiIn[0].timeStamp, 0);
    ks.disconnect();
    EXPECT_EQ(control(*handle, IOCTL_USB_INJECT_MIDI, {0, 1, 0xF8})->status, status(STATUS_INVALID_DEVICE_REQUEST));
}

TEST_F(KernelStreamingClientTest, MidiFromTheClientGoesOutInChunksAndToTheHandles) {
    ASSERT_TRUE(ks.load(id()));
    auto read = control(*handle, IOCTL_USB_READ_EVENT, {}, 80);
    Bytes midi(100);
    for (std::size_t i = 0; i < midi.size(); ++i) midi[i] = std::uint8_t(i);
    // 100 bytes go out as 61 + 39. Each chunk gets a three-byte header whose third byte is its
    // count, 39 for the second.
    ks.device().sendMIDI(0, midi.data(), 100, 0);
    advanceMs(10);
    ASSERT_EQ(z->midiOut().size(), 2u);
    EXPECT_EQ(z->midiOut()[0].size(), 3u + 61);
    EXPECT_EQ(z->midiOut()[1].size(), 3u + 39);
    EXPECT_EQ(z->midiOut()[1][2], 39);
    ASSERT_TRUE(read->done);
    // The one pending read takes the first chunk's event, code 7, port 0 and count 61: 64 of its
    // 80 bytes.
    EXPECT_EQ(read->bytes, 1u + 2 + 61) << "code 7, port, count and the chunk";
    EXPECT_EQ(Bytes(read->output.begin(), read->output.begin() + 3), (Bytes{7, 0, 61}));
}

TEST_F(KernelStreamingClientTest, TheRegisteredKernelClientReceivesEveryPeriodUntilItLeaves) {
    ASSERT_TRUE(ks.load(id()));
    ks.connect();
    // A new kernel client at 48000 Hz starts the engine, and processAudio then runs once per
    // period.
    EXPECT_EQ(ks.device().registerKSClient(48000), STATUS_SUCCESS);
    advanceMs(200);
    QV::ZT1::Device* device = deviceObject(*z);
    EXPECT_EQ(device->streamingState(), QV::DRV::Running) << "a new kernel client starts streaming";
    EXPECT_GT(ks.periods.load(), 50u);
    EXPECT_EQ(ks.lastRate.load(), 48000u);
    // At 48000 Hz a millisecond is 48 frames, so for example a 2 ms USB buffer gives 96 frames per
    // period.
    EXPECT_EQ(ks.framesSeen.load() / ks.periods.load(), 48u * device->streamingSettings().usbBufferMs)
        << "one USB buffer of frames per period";

    // Rate 0 unregisters the client. No period reaches it afterwards, and the engine, left without
    // clients, stops.
    EXPECT_EQ(ks.device().registerKSClient(0), STATUS_SUCCESS);
    const std::uint64_t afterLeaving = ks.periods.load();
    advanceMs(50);
    EXPECT_EQ(ks.periods.load(), afterLeaving);
    EXPECT_EQ(device->streamingState(), QV::DRV::Stopped) << "the engine stops with its last client";
}

TEST_F(KernelStreamingClientTest, UnplugTellsTheClientAndTheChildGoes) {
    ASSERT_TRUE(ks.load(id()));
    ks.connect();
    const platform::kernel::DeviceId device = id();
    bus->detach(z);
    settle();
    EXPECT_TRUE(ks.removed);
    // After the detach the child is either gone or no longer present, and a new query for its
    // interface is refused.
    EXPECT_TRUE(platform::kernel::childDevices(device).empty() || !platform::kernel::childDevices(device)[0].present);
    KernelStreamingDriver late;
    EXPECT_FALSE(late.load(device));
}

namespace {

// A Zentrel whose power-up leaves the device not ready, as while it goes down.
class NeverReadyDevice : public QV::ZT1::Device {
public:
    // Runs the normal power-up, then clears ready_ so the device reports not ready after every D0
    // entry. The base status is returned unchanged.
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previous) override {
        NTSTATUS status = QV::ZT1::Device::deviceD0Entry(previous);
        InterlockedExchange(&ready_, 0);
        return status;
    }
};

class NeverReadyDriver : public QV::ZT1::Driver {
public:
    // The driver's device factory, so every device it creates is a NeverReadyDevice.
    QV::DRV::Device* createDevice() override { return QV::DRV::create<NeverReadyDevice>(); }
};

// Hands the common driver entry a factory for NeverReadyDriver; NotReadyTest loads the device
// through it.
NTSTATUS neverReadyEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return QV::DRV::driverEntry(driverObject, registryPath,
                                [] { return static_cast<QV::DRV::Driver*>(QV::DRV::create<NeverReadyDriver>()); });
}

class NotReadyTest : public KernelStreamingClientTest {
protected:
    DRIVER_INITIALIZE* driverEntry() override { return neverReadyEntry; }
};

}  // namespace

TEST_F(NotReadyTest, MidiInjectedWhileTheDeviceIsNotReadyFailsAndReachesNobody) {
    ASSERT_TRUE(ks.load(id()));
    ks.connect();
    // A device that is never ready sends no features notification on connect.
    EXPECT_TRUE(ks.features.empty());
    // With a client connected but the device not ready, injection fails with an invalid device
    // state and nothing is delivered.
    EXPECT_EQ(control(*handle, IOCTL_USB_INJECT_MIDI, {0, 1, 0xF8})->status, status(STATUS_INVALID_DEVICE_STATE));
    EXPECT_TRUE(ks.midiIn.empty());
}

TEST_F(KernelStreamingClientTest, AChildIsMadeWithItsWholeIdOrNotAtAll) {
    QV::ZT1::Device* device = deviceObject(*z);
    // Zero-terminated 16-bit strings for the enumerator, the id and the two texts.
    const unsigned short enumerator[] = {'E', 'N', 'U', 'M', 0}, name[] = {'I', 'D', 0}, text[] = {'T', 0};
    int failed = 0;
    // Each pass fails one pool allocation at a different point of child creation. Any failure must
    // be STATUS_INSUFFICIENT_RESOURCES, and more than three passes must fail, showing that the
    // allocations for the id were hit.
    for (int skip = 0; skip < 12; ++skip) {
        WDFDEVICE child = nullptr;
        platform::kernel::testing::failPoolAllocations(skip, 1);
        const NTSTATUS s = device->createChildDevice(&child, enumerator, name, text, text);
        platform::kernel::testing::failPoolAllocations(0, 0);
        if (!NT_SUCCESS(s)) {
            EXPECT_EQ(s, STATUS_INSUFFICIENT_RESOURCES) << skip;
            ++failed;
        }
    }
    EXPECT_GT(failed, 3) << "the allocations of the id were hit";
    // Passes that succeeded leave children behind. Each one other than the audio child must carry
    // the whole id ENUM\ID, never a part of it.
    for (const platform::kernel::ChildDevice& c : platform::kernel::childDevices(id())) {
        if (c.deviceId != u"QVUSB_ENUM\\QVZT1_AVS") {
            EXPECT_EQ(c.deviceId, u"ENUM\\ID") << "never a cut id";
        }
    }
}
