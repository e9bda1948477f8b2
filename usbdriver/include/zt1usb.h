#pragma once
// The request protocol of the zt1usb driver, shared by the driver and its user-mode clients:
// the device interface, the USB identity of the Zentrel, the control codes and their records.
// Records are little-endian byte layouts without gaps.
#include <cstdint>

// The device interface of the driver: {F7C134DF-3B50-47d8-BBAC-269099DCCC7C}, the class the
// control panel's device filter searches. Defined where the includer has DEFINE_GUID (the driver
// kit's ntdef.h, or the user-mode windef.h).
#ifdef DEFINE_GUID
DEFINE_GUID(GUID_DEVINTERFACE_ZT1, 0xf7c134df, 0x3b50, 0x47d8, 0xbb, 0xac, 0x26, 0x90, 0x99, 0xdc, 0xcc, 0x7c);
#endif

// The one vendor and product id pair of the system: the firmware image's header, the driver's
// check of the device descriptor and the control panel's device filter all use it.
constexpr std::uint16_t ZT1_USB_VENDOR_ID = 0x2F5C;
constexpr std::uint16_t ZT1_USB_PRODUCT_ID = 0x0217;

// Device types of the control codes.
constexpr std::uint32_t ZT1_DEVICE_TYPE_AUDIO = 0x8087;
constexpr std::uint32_t ZT1_DEVICE_TYPE_USB = 0x8089;

constexpr std::uint32_t zt1ControlCode(std::uint32_t deviceType, std::uint32_t function) {
    return (deviceType << 16) | (function << 2);  // METHOD_BUFFERED, FILE_ANY_ACCESS
}

// Latency test (device type 0x8089).
constexpr std::uint32_t IOCTL_DPC_LATENCY_START = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xA11);
constexpr std::uint32_t IOCTL_DPC_LATENCY_STOP = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xA12);
constexpr std::uint32_t IOCTL_DPC_LATENCY_READ = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xA13);
constexpr std::uint32_t IOCTL_DPC_LATENCY_RESET = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xA14);

// Output of IOCTL_DPC_LATENCY_READ: 40 bytes while no values follow, else 32 + 8 per value.
#pragma pack(push, 1)
struct LatencyTestBlock {
    std::uint16_t version;             // 1
    std::uint8_t running;              // 1 while the test runs
    std::uint8_t reserved0;
    std::int64_t maximumLatency;       // worst lateness since the last reset, in microseconds
    std::uint8_t reserved1[16];
    std::uint32_t count;               // per-second values that follow (0 while not running)
    std::int64_t perSecondMaximum[1];  // oldest first, in microseconds
};
#pragma pack(pop)
static_assert(sizeof(LatencyTestBlock) == 40, "LatencyTestBlock keeps its layout");
constexpr std::uint32_t kLatencyTestBlockMinimum = 40;

#pragma pack(push, 1)
// Input of IOCTL_USB_GET_DESCRIPTOR.
struct DescriptorRequestBlock {
    std::uint32_t recipient;  // 0 device, 1 interface, 2 endpoint
    std::uint8_t descriptorType;
    std::uint8_t descriptorIndex;
    std::uint16_t languageId;
};
// Input of IOCTL_USB_CONTROL_TRANSFER, followed by the data of a host-to-device transfer.
struct ControlTransferBlock {
    std::uint8_t direction;     // non-zero: device to host
    std::uint32_t requestType;  // 1 class, 2 vendor
    std::uint32_t recipient;    // 0 device, 1 interface, 2 endpoint, 3 other
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};
#pragma pack(pop)
static_assert(sizeof(DescriptorRequestBlock) == 8, "DescriptorRequestBlock keeps its layout");
static_assert(sizeof(ControlTransferBlock) == 16, "ControlTransferBlock keeps its layout");

// USB-layer requests (device type 0x8089).
constexpr std::uint32_t IOCTL_USB_GET_DESCRIPTOR = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x801);
constexpr std::uint32_t IOCTL_USB_SET_EVENT_QUEUE_LIMIT = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x802);
constexpr std::uint32_t IOCTL_USB_READ_EVENT = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x803);
constexpr std::uint32_t IOCTL_USB_CANCEL_EVENT_READS = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x804);
constexpr std::uint32_t IOCTL_USB_CONTROL_TRANSFER = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x805);
constexpr std::uint32_t IOCTL_USB_SEND_COMMAND = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x806);
constexpr std::uint32_t IOCTL_USB_REJECTED = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x807);
constexpr std::uint32_t IOCTL_USB_SEND_MIDI = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x809);
constexpr std::uint32_t IOCTL_USB_INJECT_MIDI = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x810);
constexpr std::uint32_t IOCTL_USB_READ_EVENTS = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x811);
constexpr std::uint32_t IOCTL_USB_READ_PACKETS = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0x812);
constexpr std::uint32_t IOCTL_USB_GET_DRIVER_VERSION = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xA01);
constexpr std::uint32_t IOCTL_USB_GET_RESERVED_WORD = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xA21);
constexpr std::uint32_t IOCTL_USB_GET_DEVICE_INFO = zt1ControlCode(ZT1_DEVICE_TYPE_USB, 0xAC0);

constexpr std::uint32_t kDriverVersionBlockSize = 12;  // 2, 0, major 3, minor 1, build 0, 0
constexpr std::uint32_t kDeviceInfoBlockSize = 420;    // idProduct, 40 zero bytes, serial number from byte 44

// Audio engine requests (device type 0x8087): the control panel's settings and status, and the
// registration and shared buffer of user-mode audio clients.
constexpr std::uint32_t IOCTL_AUDIO_REGISTER_CLIENT = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x900);
constexpr std::uint32_t IOCTL_AUDIO_UNREGISTER_CLIENT = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x901);
constexpr std::uint32_t IOCTL_AUDIO_READ_NOTIFICATION = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x914);
constexpr std::uint32_t IOCTL_AUDIO_MAP_BUFFER = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x920);
constexpr std::uint32_t IOCTL_AUDIO_UNMAP_BUFFER = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x921);
static_assert(IOCTL_AUDIO_REGISTER_CLIENT == 0x80872400 && IOCTL_AUDIO_UNMAP_BUFFER == 0x80872484,
              "client control codes");
constexpr std::uint32_t IOCTL_AUDIO_GET_LATENCY = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x902);
constexpr std::uint32_t IOCTL_AUDIO_GET_CHANNEL_INFO = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x903);
constexpr std::uint32_t IOCTL_AUDIO_SET_SAMPLE_RATE = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x910);
constexpr std::uint32_t IOCTL_AUDIO_GET_BUFFER_SETTINGS = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x911);
constexpr std::uint32_t IOCTL_AUDIO_SET_BUFFER_SETTINGS = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x912);
constexpr std::uint32_t IOCTL_AUDIO_GET_STATUS = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x915);
constexpr std::uint32_t IOCTL_AUDIO_RESET_COUNTERS = zt1ControlCode(ZT1_DEVICE_TYPE_AUDIO, 0x916);
static_assert(IOCTL_AUDIO_GET_CHANNEL_INFO == 0x8087240C && IOCTL_AUDIO_RESET_COUNTERS == 0x80872458,
              "audio control codes");

#pragma pack(push, 1)
struct LatencyInfoBlock {
    std::uint32_t sampleRate;
    std::uint32_t bufferFrames;
    std::uint32_t inputLatency;   // frames
    std::uint32_t outputLatency;  // frames
};
struct ChannelInfoBlock {
    std::uint32_t inputChannels;
    std::uint32_t outputChannels;
    std::uint8_t reserved[24];
};
struct BufferSettingsBlock {
    std::int32_t presetIndex;  // into the rate family's presets; -1 for a custom frame count
    std::uint32_t bufferFrames;
    std::uint32_t usbBufferMs;  // 1 to 4
};
struct DriverStatusBlock {
    std::uint32_t reserved;
    std::uint32_t state;  // eDriverState
    std::uint32_t clients;
    std::uint32_t inputUSBErrors;
    std::uint32_t outputUSBErrors;
    std::uint32_t dataErrors;
    std::uint32_t bufferUnderruns;
};
#pragma pack(pop)
static_assert(sizeof(LatencyInfoBlock) == 16 && sizeof(ChannelInfoBlock) == 32 && sizeof(BufferSettingsBlock) == 12 &&
                  sizeof(DriverStatusBlock) == 28,
              "audio records keep their layouts");

// What IOCTL_AUDIO_READ_NOTIFICATION answers: nothing pending, the buffer frames changed with
// the same USB buffer, or the sample rate or USB buffer changed (also two different changes).
enum class eClientNotification : std::uint32_t { None = 0, BufferSizeChanged = 2, FormatChanged = 255 };

// Input of IOCTL_AUDIO_REGISTER_CLIENT: the notification and period event handles, 32-bit values
// from a 32-bit process, 64-bit values from a 64-bit process.
#pragma pack(push, 1)
struct ClientRegistrationBlock32 {
    std::uint32_t notificationEvent;
    std::uint32_t periodEvent;
};
struct ClientRegistrationBlock {
    std::uint64_t notificationEvent;
    std::uint64_t periodEvent;
};
// Input of IOCTL_AUDIO_MAP_BUFFER: the buffer's size in bytes and its user address.
struct SharedBufferRequestBlock32 {
    std::uint32_t size;
    std::uint32_t address;
};
struct SharedBufferRequestBlock {
    std::uint32_t size;
    std::uint64_t address;
};
#pragma pack(pop)
static_assert(sizeof(ClientRegistrationBlock32) == 8 && sizeof(ClientRegistrationBlock) == 16 &&
                  sizeof(SharedBufferRequestBlock32) == 8 && sizeof(SharedBufferRequestBlock) == 12,
              "client records keep their layouts");

enum class eDriverState : std::uint32_t { Idle = 0, Streaming = 1, Panic = 2 };

// Flags of IOCTL_AUDIO_RESET_COUNTERS; no input, or 0, resets all four counters.
enum class eCounterReset : std::uint32_t {
    ResetInputUSBErrors = 0x1,
    ResetOutputUSBErrors = 0x2,
    ResetDataErrors = 0x4,
    ResetBufferUnderruns = 0x8,
    RestartAfterPanic = 0x100,
};

// The buffer sizes in frames that both deliverables share; the twelfth is 1526 on purpose, as
// stored settings may hold it.
inline constexpr std::uint32_t BufferSizeTable[15] = {32,  48,  64,   96,   128,  192,  256, 384,
                                                      512, 768, 1024, 1526, 2048, 3072, 4096};
