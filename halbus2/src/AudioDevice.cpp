#include "QV/Halbus2/AudioDevice.h"

#include "zt1usb.h"

namespace QV::Halbus2 {

AudioDevice::AudioDevice() {
    factory_.setCallbacks([this](const USBDeviceOSHandle& h, const USBDeviceFilter& f) { onDeviceArrived(h, f); },
                          [this](const USBDeviceOSHandle& h, const USBDeviceFilter& f) { onDeviceRemoved(h, f); });
}

AudioDevice::~AudioDevice() {
    factory_.stop();
    if (device_ && device_->isOpen()) device_->close();
    delete device_;
}

bool AudioDevice::init(const USBDeviceFilter& filter) {
    filter_ = filter;
    if (!device_) device_ = filter_.createDevice();
    return device_ != nullptr;
}

bool AudioDevice::start(ChangeCallback onChange) {
    if (!device_) return false;
    onChange_ = std::move(onChange);
    factory_.start(filter_, true);
    return device_->isOpen();
}

void AudioDevice::stop() {
    factory_.stop();
    if (device_ && device_->isOpen()) device_->close();
}

bool AudioDevice::isOpen() const { return device_ && device_->isOpen(); }

void AudioDevice::onDeviceArrived(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (!device_ || device_->isOpen()) return;  // a second matching device is ignored
    if (!device_->open(handle.path)) return;
    // The driver must answer as an audio device; the reply itself is not used.
    std::uint8_t channels[sizeof(ChannelInfoBlock)];
    if (device_->deviceIoControl(IOCTL_AUDIO_GET_CHANNEL_INFO, nullptr, 0, channels, sizeof channels, nullptr, 0,
                                 nullptr) != 0) {
        device_->close();
        return;
    }
    if (onChange_) onChange_();
}

void AudioDevice::onDeviceRemoved(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (!device_ || !device_->isOpen() || device_->path() != handle.path) return;
    device_->close();
    if (onChange_) onChange_();
}

}  // namespace QV::Halbus2
