#include "QV/Halbus2/AudioDevice.h"

#include "zt1usb.h"

#include <algorithm>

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
    waiting_.clear();
    if (device_ && device_->isOpen()) device_->close();
}

bool AudioDevice::isOpen() const { return device_ && device_->isOpen(); }

bool AudioDevice::openAndProbe(const GP::String& path) {
    if (!device_->open(path)) return false;
    // The driver must answer as an audio device; the reply itself is not used.
    std::uint8_t channels[sizeof(ChannelInfoBlock)];
    if (device_->deviceIoControl(IOCTL_AUDIO_GET_CHANNEL_INFO, nullptr, 0, channels, sizeof channels, nullptr, 0,
                                 nullptr) != 0) {
        device_->close();
        return false;
    }
    return true;
}

void AudioDevice::onDeviceArrived(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    if (!device_) return;
    if (device_->isOpen()) {
        // Another device of the filter: kept for when the open one goes, so that the owner is
        // not left without a device while one is plugged in.
        if (device_->path() != handle.path &&
            std::find(waiting_.begin(), waiting_.end(), handle.path) == waiting_.end())
            waiting_.push_back(handle.path);
        return;
    }
    if (openAndProbe(handle.path) && onChange_) onChange_();
}

void AudioDevice::onDeviceRemoved(const USBDeviceOSHandle& handle, const USBDeviceFilter&) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), handle.path), waiting_.end());
    if (!device_ || !device_->isOpen() || device_->path() != handle.path) return;
    device_->close();
    if (onChange_) onChange_();
    // The owner heard of the loss first: a device that follows is a new arrival to it.
    while (!waiting_.empty() && device_ && !device_->isOpen()) {
        const GP::String next = waiting_.front();
        waiting_.erase(waiting_.begin());
        if (openAndProbe(next) && onChange_) onChange_();
    }
}

}  // namespace QV::Halbus2
