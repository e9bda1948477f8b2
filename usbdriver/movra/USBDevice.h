#pragma once
// The maker's device protocol on top of the audio layer: the Zentrel's USB set-up, the command
// messages and device packets on the bulk pipes, the reply slot, per-handle event queues, MIDI,
// and the firmware download.
#include "../src/AudioMidiDeviceClientImpl.h"
#include "../src/USBAudioDevice.h"

namespace QV::Movra {

// Byte 0 of every message to the device and every packet from it.
enum eMovraMessage : UCHAR {
    eCommand = 0,
    eReadFeatures = 1,
    eStartupMessage = 5,
    eMidiIn = 6,
    eMidiOut = 7,
    eConfigureStreaming = 9,
    eNoCode = 255,
};

// The rate byte of the start message.
enum eMovraRateCode : UCHAR { eRate44100 = 0, eRate48000 = 1, eRate96000 = 2, eRate192000 = 3, eRate88200 = 4 };

// The device's reply to ReadFeatures: byte 12 MIDI output ports, byte 13 MIDI input ports.
constexpr ULONG kDeviceFeaturesBlockSize = 15;

// One device event. A queued copy is one block with its data embedded behind the header.
struct USBEventData {
    USBEventData* previous;
    USBEventData* next;
    LONGLONG timeStamp;
    ULONG extra;
    USHORT length;  // data bytes, the code not counted
    UCHAR marker;   // 'P': data lie elsewhere, 'E': embedded
    UCHAR code;
    union {
        const UCHAR* pointer;
        UCHAR embedded[8];
    } data;

    static constexpr UCHAR kPointer = 'P';
    static constexpr UCHAR kEmbedded = 'E';
    const UCHAR* bytes() const { return marker == kPointer ? data.pointer : data.embedded; }
    static USBEventData* clone(const USBEventData& event);
};
static_assert(sizeof(USBEventData) == 40, "one event block is 40 bytes");

class USBDevice;

// One per open handle.
struct FileContext {
    FileContext* previous;
    FileContext* next;
    WDFQUEUE notifyQueue;
    USBEventData* head;
    USBEventData* tail;
    ULONG count;
    UCHAR active;
    ULONG limit;
    ACCESS_MASK grantedAccess;  // what the handle's create asked for

    NTSTATUS init(WDFFILEOBJECT fileObject);
    // Under the device's file-context lock.
    void postEvent(USBDevice& device, const USBEventData& event);
    void freeEvents();
    // The handle holds its notify queue until clean-up or close, whichever comes first, or until
    // the device's hardware is released. Under the device's file-context lock.
    void dropNotifyQueue();
    void ioDeviceControl(USBDevice& device, WDFREQUEST request, ULONG code);
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(FileContext, getFileContext)

struct RequestContext {
    ULONG word;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(RequestContext, getRequestContext)

class USBDevice : public DRV::USBAudioDevice, public DRV::AudioMidiDeviceClientImpl {
public:
    USBDevice();
    ~USBDevice() override;

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS prepareHardware(PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated) override;
    NTSTATUS releaseHardware(PCM_RESOURCE_LIST translated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void getRequestAttributes(PWDF_OBJECT_ATTRIBUTES attributes) override;
    void getFileAttributes(PWDF_OBJECT_ATTRIBUTES attributes) override;
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                         ULONG code) override;
    const GUID& getInterfaceGUID() override;
    void fileCreate(WDFREQUEST request, WDFFILEOBJECT fileObject) override;
    void fileCleanup(WDFFILEOBJECT fileObject) override;
    void fileClose(WDFFILEOBJECT fileObject) override;
    NTSTATUS selfManagedIoSuspend() override;
    NTSTATUS selfManagedIoRestart() override;
    void onControlInData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t bytes, LONGLONG timeStamp) override;

    // Slots 20 to 22 of the audio engine: the ConfigureStreaming messages, and the kernel-streaming
    // client's period.
    NTSTATUS startAudioStreamingOnDevice(const DRV::tStreamingSettings& streaming) override;
    NTSTATUS stopAudioStreamingOnDevice() override;
    bool processKSClient(DRV::AudioBuffer& input, DRV::AudioBuffer& output, ULONG sampleRate, ULONG frames) override;

    // The client interface's MIDI out (in chunks of at most 61 bytes, also offered to the open
    // handles) and the kernel client's registration with the engine.
    void sendMIDI(ULONG port, const UCHAR* data, ULONG length, LONGLONG timeStamp) override;
    NTSTATUS registerKSClient(ULONG sampleRate) override;
    // The start message for the settings; false for a rate the device does not know.
    static bool startMessage(const DRV::tStreamingSettings& streaming, UCHAR (&message)[6]);

    // Slot 23: the firmware image (header and image) the device should run, or null.
    virtual const UCHAR* getFirmwareImage();
    // Slot 24: the ReadFeatures command into a 15-byte block.
    virtual NTSTATUS readDeviceFeatures(UCHAR* features);

    NTSTATUS sendControlMessage(const UCHAR* message, ULONG length);
    NTSTATUS sendInternalCommand(const UCHAR* message, ULONG length, UCHAR* reply, ULONG capacity);
    NTSTATUS sendMIDIMessage(const UCHAR* message, ULONG length);
    void dispatchEvent(ULONG flags, const USBEventData& event);
    NTSTATUS findPendingCommandRequest(UCHAR code, WDFFILEOBJECT fileObject, WDFREQUEST* request);
    void completeWithEvent(WDFREQUEST request, const USBEventData& event, bool timeStamped);
    static ULONG fillRequest(UCHAR* buffer, ULONG length, const USBEventData& event, bool timeStamped);

    NTSTATUS uploadFirmware();
    NTSTATUS writeFirmwareChunk(USHORT address, const UCHAR* data, ULONG length);

    bool ready() const { return ReadAcquire(&ready_) != 0; }
    bool firmwareDownloaded() const { return firmwareDownloaded_ != 0; }
    const UCHAR* features() const { return features_; }

    static constexpr ULONG kRouteToCommand = 1;
    static constexpr ULONG kRouteToHandles = 2;

protected:
    ULONG commandMask_ = 0x3;
    UCHAR features_[kDeviceFeaturesBlockSize] = {};

private:
    friend struct FileContext;
    void ioctlUSBMessage(WDFREQUEST request);
    void ioctlSendMIDI(WDFREQUEST request);
    void ioctlGetDeviceInfo(WDFREQUEST request);
    void ioctlInjectMIDI(WDFREQUEST request);
    void ioctlFileContext(WDFREQUEST request, ULONG code);
    static void onMidiWritten(WDFREQUEST request, WDFIOTARGET target, PWDF_REQUEST_COMPLETION_PARAMS params,
                              WDFCONTEXT context);

    WDFUSBINTERFACE interface_ = nullptr;
    WDFUSBPIPE controlIn_ = nullptr;
    WDFUSBPIPE controlOut_ = nullptr;
    WDFUSBPIPE messagePipe12_ = nullptr;
    WDFUSBPIPE messagePipe8_ = nullptr;
    UCHAR firmwareDownloaded_ = 0;

    // The one reply slot of the driver's own commands.
    WDFSPINLOCK replyLock_ = nullptr;
    UCHAR awaitedCode_ = eNoCode;
    UCHAR* replyBuffer_ = nullptr;
    ULONG replyCapacity_ = 0;
    KEVENT replyEvent_;

    WDFQUEUE requestsQueue_ = nullptr;
    WDFSPINLOCK fileContextLock_ = nullptr;
    FileContext* handlesHead_ = nullptr;
    FileContext* handlesTail_ = nullptr;
    volatile LONG midiWritesInFlight_ = 0;
};

}  // namespace QV::Movra
