/*
 * StreamingDriverEntry gives the framework a factory for StreamingDriver, whose devices are
 * StreamingDevice, so attachStreaming hands the test the driver's own device object as engine.
 * StreamingDevice records the state word at each start and stop command and, once startClient sets
 * clientActive, acts as the client: each processClients call decodes the input packet into in,
 * drains it, fills out from signal and encodes it into the output slot. engine is null until
 * attachStreaming, so that call comes first.
 */
#pragma once
// The driver with a stand-in for the engine's clients: one always-present client that takes
// every decoded input frame and plays a signal of the test's choosing, with the start values of
// the kernel-streaming client (2 ms of silence ready to play, one micro-frame of input ahead).
#include "Driver.h"
#include "USBAudioFormat.h"
#include "ZentrelFixture.h"

#include <array>
#include <functional>

class StreamingDevice : public QV::ZT1::Device {
public:
    using Frame = std::array<LONG, 4>;

    StreamingDevice() {
        in.init(4, 1920);
        out.init(4, 5632);
    }

    // What the state word was when the device was told to start and to stop.
    std::vector<QV::DRV::eStreamingState> statesAtDeviceStart, statesAtDeviceStop;
    bool clientActive = false;
    // Called per channel with the running count of produced frames; left empty, the client plays
    // zeros.
    std::function<LONG(ULONG channel, std::uint64_t frame)> signal;
    bool captureInput = false;
    std::vector<Frame> received;
    // resetClient resets neither count, so a second start continues the signal's frame numbering.
    std::uint64_t receivedFrames = 0;
    std::uint64_t producedFrames = 0;
    ULONG clientCalls = 0;

    // Read before the base call sends the command, so it shows the state while the device is told.
    NTSTATUS startAudioStreamingOnDevice(const QV::DRV::tStreamingSettings& s) override {
        statesAtDeviceStart.push_back(streamingState());
        return QV::ZT1::Device::startAudioStreamingOnDevice(s);
    }
    NTSTATUS stopAudioStreamingOnDevice() override {
        statesAtDeviceStop.push_back(streamingState());
        return QV::ZT1::Device::stopAudioStreamingOnDevice();
    }

    void configure(ULONG rate, ULONG usbBufferMs, ULONG format = 2) {
        settings.sampleRate = rate;
        settings.format = format;
        applyBufferSizePreset(settings, 5, rate, usbBufferMs);
    }
    QV::DRV::tStreamingSettings& editSettings() { return settings; }
    WDFUSBDEVICE usbTarget() const { return usbDevice_; }
    WDFUSBPIPE inputPipe() const { return audioIn.pipe; }
    LONG readsInFlight() const { return audioIn.requests.issued - audioIn.requests.completed; }
    ULONG inputTransfers() const { return audioIn.transferCount; }

    // The kernel-streaming client's start values.
    void resetClient() {
        // At 48000 Hz: (96000+500)/1000 = 96 output frames (2 ms) and (48000+500)/8000 = 6 input
        // frames (one 125 µs micro-frame); 44100 Hz gives 88 and 5.
        const ULONG r = settings.sampleRate;
        out.clear((r * 2 + 500) / 1000);
        in.clear((r + 500) / 8000);
    }
    // Must match resetClient's counts, since the loopback test adds them to the expected round
    // trip.
    ULONG outputPrefill() const { return (settings.sampleRate * 2 + 500) / 1000; }
    ULONG inputPrefill() const { return (settings.sampleRate + 500) / 8000; }

protected:
    // A failed decode returns false before any frame is produced; input is decoded with the output
    // channel count. Then exactly `frames` frames are written, and a failed encode still leaves
    // silence in the slot and counts an output USB error.
    bool processClients(QV::DRV::tIsocRequest& slot, ULONG frames, QV::DRV::tIsocRequest* input) override {
        if (!clientActive) return QV::ZT1::Device::processClients(slot, frames, input);
        ++clientCalls;
        const ULONG channels = settings.outputChannels;
        if (input && !QV::DRV::USBAudioFormat::decode(settings.format, channels, *input, in)) return false;
        for (; !in.empty(); in.advanceRead(1), ++receivedFrames)
            if (captureInput) received.push_back({in.channel[0][in.read], in.channel[1][in.read], in.channel[2][in.read], in.channel[3][in.read]});
        for (ULONG f = 0; f < frames; ++f, ++producedFrames, out.advanceWrite(1))
            for (ULONG c = 0; c < channels; ++c) out.channel[c][out.write] = signal ? signal(c, producedFrames) : 0;
        if (!QV::DRV::USBAudioFormat::encode(settings.format, channels, slot, out)) {
            QV::DRV::USBAudioFormat::writeSilence(settings.format, channels, slot);
            InterlockedIncrement(&outputUSBErrors);
        }
        return true;
    }
    // Restores the start values and tells the caller whether there was a client to reset.
    bool resetActiveClientBuffers() override {
        if (clientActive) resetClient();
        return clientActive;
    }
    bool hasActiveClients() override { return clientActive; }

    QV::DRV::AudioBuffer in, out;
};

class StreamingDriver : public QV::ZT1::Driver {
public:
    QV::DRV::Device* createDevice() override { return QV::DRV::create<StreamingDevice>(); }
};

inline NTSTATUS StreamingDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return QV::DRV::driverEntry(driverObject, registryPath,
                                [] { return static_cast<QV::DRV::Driver*>(QV::DRV::create<StreamingDriver>()); });
}

class StreamingTest : public DriverTest {
protected:
    DRIVER_INITIALIZE* driverEntry() override { return StreamingDriverEntry; }

    std::shared_ptr<usbsim::Zentrel> attachStreaming(usbsim::Zentrel::tConfig config = zentrelConfig()) {
        auto z = attach(std::move(config));
        // engine stays null if the attached device's object is not a StreamingDevice.
        engine = dynamic_cast<StreamingDevice*>(deviceObject(*z));
        return z;
    }

    // Start and stop run at passive level, as a request handler runs them.
    NTSTATUS start() { return engine->startAudioStreaming(); }
    NTSTATUS stop() { return engine->stopAudioStreaming(false); }
    void startClient() {
        engine->clientActive = true;
        engine->resetClient();
    }

    // Pool bytes in use under the driver's tag and the MDL tag, summed.
    static std::int64_t pool() {
        return platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag) + platform::kernel::testing::poolBytesInUse(kMdlTag);
    }
    static constexpr std::uint32_t kMdlTag = 0x206c644d;  // "Mdl "

    StreamingDevice* engine = nullptr;
};
