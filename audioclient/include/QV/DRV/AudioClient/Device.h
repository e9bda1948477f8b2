#pragma once
// The control panel's one object for the driver: an audio device bound to the Zentrel's filter,
// with one method per driver request the control panel sends, and the last latency figures and
// buffer settings it read or set.
#include "QV/GP/String.h"
#include "QV/Halbus2/AudioDevice.h"

#include "zt1usb.h"

#include <cstdint>

namespace QV::DRV::AudioClient {

class Device : public Halbus2::AudioDevice {
public:
    enum eDirectMonitoring { Off = 0, Pair12 = 1, Pair34 = 2, Pair12And34 = 3 };

    Device();

    bool getDriverVersion(GP::String& version);
    bool getLatencyInfo(LatencyInfoBlock& info);
    bool updateLatencyInfo();
    bool setSampleRate(std::uint32_t rate);
    bool getBufferSettings(BufferSettingsBlock& settings);
    bool updateBufferSettings();
    bool setBufferSettings(const BufferSettingsBlock& settings);
    bool getStatus(DriverStatusBlock& status);
    DWORD resetCounters(std::uint32_t flags);
    DWORD startLatencyTest();
    DWORD stopLatencyTest();
    DWORD resetLatencyTest();
    bool readLatencyTest(void* buffer, std::uint32_t size);

    const LatencyInfoBlock& latencyInfo() const { return latency_; }
    const BufferSettingsBlock& bufferSettings() const { return bufferSettings_; }
    const Halbus2::USBDeviceFilter& filter() const { return filter_; }

private:
    // Through the open device with the default time-out; the invalid-handle code when none is.
    DWORD request(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* bytes);
    // Reads a record without input into a copy; the caller's record takes it only when the
    // request succeeded and the reply's size is accepted, so a failed read leaves it as it was.
    template <class Record, class SizeTest>
    bool readRecord(DWORD code, Record& record, SizeTest accepted) {
        Record reply = record;
        DWORD bytes = 0;
        if (request(code, nullptr, 0, &reply, sizeof reply, &bytes) != 0 || !accepted(bytes)) return false;
        record = reply;
        return true;
    }

    LatencyInfoBlock latency_{48000, 192, 0, 0};
    BufferSettingsBlock bufferSettings_{5, 192, 1};
    Halbus2::USBDeviceFilter filter_;
};

bool isValidSampleRate(std::uint32_t rate);
// The rate's presets: a window of BufferSizeTable, and how many it holds.
const std::uint32_t* getBufferSizePresets(std::uint32_t rate, std::uint32_t& count);
// The preset rule the driver applies, on the buffer-settings fields of the record.
bool applyBufferSizePreset(BufferSettingsBlock& settings, std::int32_t presetIndex, std::uint32_t rate,
                           std::uint32_t usbBufferMs);

}  // namespace QV::DRV::AudioClient
