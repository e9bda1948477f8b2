#pragma once
// A stand-in for the kernel-streaming audio driver that Plug and Play loads on the child device:
// it asks the child for the client interface, connects its callbacks as the engine's kernel
// client and records everything the driver tells it.
#include "AudioMidiDeviceClientImpl.h"
#include "platform/kernel/ChildDevices.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class KernelStreamingDriver : public QV::DRV::KSClientCallbacks {
public:
    struct tMidi {
        ULONG port;
        std::vector<std::uint8_t> bytes;
        LONGLONG timeStamp;
    };

    // The query-interface request on the device's first child; false when it is refused.
    bool load(platform::kernel::DeviceId device) {
        queryStatus = platform::kernel::queryChildInterface(device, 0, QV::DRV::GUID_ZT1_CLIENT_INTERFACE,
                                                            &clientInterface.header, sizeof clientInterface,
                                                            QV::DRV::AudioMidiDeviceClientImpl::kInterfaceVersion);
        return NT_SUCCESS(queryStatus);
    }
    QV::DRV::AudioMidiDeviceClientImpl& device() { return *clientInterface.object; }
    void connect() { device().connectClient(this); }
    void disconnect() { device().disconnectClient(); }

    void onDeviceFeatures(const QV::DRV::DeviceFeaturesNotification* features) override {
        std::lock_guard<std::mutex> g(mutex);
        this->features.push_back(*features);
    }
    void onDeviceRemoved() override { removed = true; }
    void onMIDIIn(ULONG port, const UCHAR* data, ULONG count, LONGLONG timeStamp) override {
        std::lock_guard<std::mutex> g(mutex);
        midiIn.push_back({port, std::vector<std::uint8_t>(data, data + count), timeStamp});
    }
    UCHAR processAudio(QV::DRV::AudioBuffer&, QV::DRV::AudioBuffer&, ULONG sampleRate, ULONG frames) override {
        ++periods;
        framesSeen += frames;
        lastRate = sampleRate;
        return 1;
    }

    NTSTATUS queryStatus = 0;
    QV::DRV::ClientInterface clientInterface = {};
    std::mutex mutex;
    std::vector<QV::DRV::DeviceFeaturesNotification> features;
    std::vector<tMidi> midiIn;
    std::atomic<bool> removed{false};
    std::atomic<std::uint64_t> periods{0};
    std::atomic<std::uint64_t> framesSeen{0};
    std::atomic<ULONG> lastRate{0};
};
