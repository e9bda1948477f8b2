#pragma once
// The client interface that the kernel-streaming audio driver reaches through the query
// interface of the child device: connecting its callbacks, the GUIDs and data ranges it
// publishes, MIDI out and its registration as the engine's kernel client.
#include "KSClientCallbacks.h"

#include <wdf.h>

#include <cstddef>

namespace QV::DRV {

class Device;

// {89EA69A9-8BDB-405D-2593-19E9AC4B29F8}: the query interface on the child device.
DEFINE_GUID(GUID_ZT1_CLIENT_INTERFACE, 0x89ea69a9, 0x8bdb, 0x405d, 0x25, 0x93, 0x19, 0xe9, 0xac, 0x4b, 0x29, 0xf8);

class AudioMidiDeviceClientImpl;

// The query interface's payload: the standard header and the client-interface object.
struct ClientInterface {
    INTERFACE header;
    AudioMidiDeviceClientImpl* object;
};
static_assert(sizeof(ClientInterface) == 40 && offsetof(ClientInterface, object) == 32,
              "ClientInterface keeps its layout");

// One data-range record of the kernel-streaming driver (72 bytes).
struct ClientDataRange {
    GUID guids[4];
    ULONG words[2];
};
static_assert(sizeof(ClientDataRange) == 72, "ClientDataRange keeps its layout");

class AudioMidiDeviceClientImpl {
public:
    // Slots 0 to 6, called by the kernel-streaming driver.
    virtual void connectClient(KSClientCallbacks* client);
    virtual void disconnectClient();
    virtual const GUID* getGuid(ULONG kind, ULONG index);
    virtual const ClientDataRange* getDataRange(ULONG kind);
    virtual void sendMIDI(ULONG port, const UCHAR* data, ULONG length, LONGLONG timeStamp) = 0;
    virtual NTSTATUS registerKSClient(ULONG sampleRate) = 0;
    virtual void notifyDeviceFeatures();

    // Creates the child device of `device` and registers the query interface on it.
    NTSTATUS connectToAudioMIDIDevice(Device& device);

    static constexpr USHORT kInterfaceVersion = 0x0101;

protected:
    // The features block of the device (read at power-up) that the notification is built from.
    explicit AudioMidiDeviceClientImpl(const UCHAR* deviceFeatures) : deviceFeatures_(deviceFeatures) {
        KeInitializeEvent(&featuresLock_, SynchronizationEvent, TRUE);
    }
    ~AudioMidiDeviceClientImpl() = default;
    AudioMidiDeviceClientImpl(const AudioMidiDeviceClientImpl&) = delete;
    AudioMidiDeviceClientImpl& operator=(const AudioMidiDeviceClientImpl&) = delete;

    // At passive level, the client locks not held: the device goes away. No features
    // notification starts any more and one under way is waited for; then, under both client
    // locks, the client is told and forgotten, the interface no longer leads here and the child
    // device is reported removed.
    void removeClient();
    // True, with a report, when the caller is inside one of the client's callbacks (or above
    // passive level), where `call` is not allowed.
    bool refusedInCallback(const char* call) const;
    // Creates both client locks, parented to the framework device.
    NTSTATUS initClientLocks(WDFDEVICE device);

    WDFDEVICE childDevice_ = nullptr;
    ClientInterface clientInterface_ = {};
    KSClientCallbacks* client_ = nullptr;
    WDFSPINLOCK clientLock1_ = nullptr;
    WDFSPINLOCK clientLock2_ = nullptr;
    UCHAR connectedWhileReady_ = 0;
    volatile LONG ready_ = 0;  // written by Plug and Play, read by every request: interlocked

private:
    void removeClientLocked();
    // Waits for a features notification under way to return.
    void waitForFeaturesNotification();

    // A features notification runs without the client locks, one at a time under this passive
    // lock; featuresCaller_ is its thread while it calls the client.
    KEVENT featuresLock_;
    PKTHREAD featuresCaller_ = nullptr;  // atomic
    UCHAR removing_ = 0;                 // under both client locks
    const UCHAR* deviceFeatures_;
    WDFDEVICE parentDevice_ = nullptr;
};

}  // namespace QV::DRV
