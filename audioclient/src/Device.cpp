/*
 * Each driver request goes through request(). It passes the code and buffers to the open device's
 * deviceIoControl, and answers ERROR_INVALID_HANDLE while no device is open. Reads go through
 * readRecord, so a failed or short reply never reaches the caller's record. The update methods
 * read into a local before they replace latency_ or bufferSettings_. The two setters keep those
 * caches in step with what was asked.
 */
#include "QV/DRV/AudioClient/Device.h"

#include "QV/GP/TextConversion.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace QV::DRV::AudioClient {
namespace {

// The driver's device interface, GUID_DEVINTERFACE_ZT1, as the filter carries it.
constexpr char16_t kInterfaceGuid[] = u"{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}";

}  // namespace

// The nullptr leaves the filter's platform class name empty, and the GUID goes in as UTF-8.
Device::Device()
    : filter_(Halbus2::USBDeviceFilter::FX2, GP::wideToUtf8(kInterfaceGuid).c_str(), nullptr, ZT1_USB_VENDOR_ID,
              ZT1_USB_PRODUCT_ID) {
    // This sits in the body so that filter_ is fully built before it is handed to the base class.
    init(filter_);
}

DWORD Device::request(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD* bytes) {
    if (!device()) return ERROR_INVALID_HANDLE;
    return device()->deviceIoControl(code, input, inputSize, output, outputSize, bytes, 0, nullptr);
}

bool Device::getDriverVersion(GP::String& version) { return device() && device()->getDriverVersionString(version); }

bool Device::getLatencyInfo(LatencyInfoBlock& info) {
    return readRecord(IOCTL_AUDIO_GET_LATENCY, info, [](DWORD bytes) { return bytes == sizeof(LatencyInfoBlock); });
}

bool Device::updateLatencyInfo() {
    LatencyInfoBlock info{};
    if (!getLatencyInfo(info)) return false;
    latency_ = info;
    return true;
}

// The reply starts as a copy of the cache. A full-sized reply replaces the cache. A shorter reply
// leads to a fresh read, which succeeds only if the driver now reports the rate asked for. A
// refused request leaves the cache untouched.
bool Device::setSampleRate(std::uint32_t rate) {
    LatencyInfoBlock reply = latency_;
    DWORD bytes = 0;
    if (request(IOCTL_AUDIO_SET_SAMPLE_RATE, &rate, sizeof rate, &reply, sizeof reply, &bytes) != 0) return false;
    if (bytes == sizeof reply) {
        latency_ = reply;
        return true;
    }
    return updateLatencyInfo() && latency_.sampleRate == rate;
}

bool Device::getBufferSettings(BufferSettingsBlock& settings) {
    return readRecord(IOCTL_AUDIO_GET_BUFFER_SETTINGS, settings,
                      [](DWORD bytes) { return bytes == sizeof(BufferSettingsBlock); });
}

bool Device::updateBufferSettings() {
    BufferSettingsBlock settings{};
    if (!getBufferSettings(settings)) return false;
    bufferSettings_ = settings;
    return true;
}

bool Device::setBufferSettings(const BufferSettingsBlock& settings) {
    // The cache keeps what the driver will make of the request, whatever it answers.
    bufferSettings_ = settings;
    // The preset rule's result is not checked: the cache keeps whatever the rule leaves at the
    // cached rate. The driver still gets the caller's record unchanged.
    applyBufferSizePreset(bufferSettings_, settings.presetIndex, latency_.sampleRate, settings.usbBufferMs);
    BufferSettingsBlock sent = settings;
    return request(IOCTL_AUDIO_SET_BUFFER_SETTINGS, &sent, sizeof sent, nullptr, 0, nullptr) == 0;
}

bool Device::getStatus(DriverStatusBlock& status) {
    // Unlike the other two reads, this one also accepts a reply longer than the record.
    return readRecord(IOCTL_AUDIO_GET_STATUS, status, [](DWORD bytes) { return bytes >= sizeof(DriverStatusBlock); });
}

DWORD Device::resetCounters(std::uint32_t flags) {
    // No input at all resets all four counters.
    return request(IOCTL_AUDIO_RESET_COUNTERS, flags ? &flags : nullptr, flags ? sizeof flags : 0, nullptr, 0,
                   nullptr);
}

DWORD Device::startLatencyTest() { return request(IOCTL_DPC_LATENCY_START, nullptr, 0, nullptr, 0, nullptr); }
DWORD Device::stopLatencyTest() { return request(IOCTL_DPC_LATENCY_STOP, nullptr, 0, nullptr, 0, nullptr); }
DWORD Device::resetLatencyTest() { return request(IOCTL_DPC_LATENCY_RESET, nullptr, 0, nullptr, 0, nullptr); }

bool Device::readLatencyTest(void* buffer, std::uint32_t size) {
    std::vector<std::uint8_t> reply(size);
    DWORD bytes = 0;
    // The reply lands in scratch space first. The caller's buffer receives only the bytes that
    // came back, and only once their count lies between kLatencyTestBlockMinimum and size.
    if (request(IOCTL_DPC_LATENCY_READ, nullptr, 0, reply.data(), size, &bytes) != 0 ||
        bytes < kLatencyTestBlockMinimum || bytes > size)
        return false;
    std::memcpy(buffer, reply.data(), bytes);
    return true;
}

}  // namespace QV::DRV::AudioClient
