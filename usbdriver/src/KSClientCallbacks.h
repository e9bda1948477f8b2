#pragma once
// What the driver calls on the kernel-streaming audio driver's client object, and the features
// record it hands over. The client object lives in that driver; it connects through the child
// device's client interface.
#include "AudioBuffer.h"

#include <wdf.h>

namespace QV::DRV {

// The device's features as the kernel-streaming driver needs them (32 bytes).
struct DeviceFeaturesNotification {
    ULONG size;  // 32
    ULONG kind;  // 6
    ULONG inputChannels;
    ULONG outputChannels;
    ULONG midiInputPorts;
    ULONG midiOutputPorts;
    PDEVICE_OBJECT physicalDevice;  // of the device's USB device
};
static_assert(sizeof(DeviceFeaturesNotification) == 32, "DeviceFeaturesNotification keeps its layout");

// The client's callbacks, in slot order.
//
// What a client may call on the client interface's object from inside a callback: getGuid,
// getDataRange and sendMIDI (which never waits above passive level), from every callback.
// connectClient, disconnectClient and registerKSClient wait for the callbacks under way (or
// start and stop streaming) and are refused from inside any callback: they report, change
// nothing and return (registerKSClient with STATUS_INVALID_DEVICE_STATE). Once disconnectClient
// returns, no callback runs and none is under way; "device removed" is the last callback.
class KSClientCallbacks {
public:
    // After connecting while the device is ready, or at the power-up that made it ready; at the
    // caller's level (passive), no client lock held, one notification at a time.
    virtual void onDeviceFeatures(const DeviceFeaturesNotification* features) = 0;
    // The device goes away, both client locks held (dispatch level), after any features
    // notification under way has returned; the client interface's object must not be called
    // any more.
    virtual void onDeviceRemoved() = 0;
    // MIDI from the device or injected by a program, client lock 2 held (dispatch level).
    virtual void onMIDIIn(ULONG port, const UCHAR* data, ULONG count, LONGLONG timeStamp) = 0;
    // One audio period, client lock 1 held (dispatch level): input decoded for the client and
    // room for its output.
    virtual UCHAR processAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate, ULONG frames) = 0;

protected:
    ~KSClientCallbacks() = default;
};

}  // namespace QV::DRV
