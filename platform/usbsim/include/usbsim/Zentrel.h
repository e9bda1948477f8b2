#pragma once
// The simulated Zentrel: its descriptors, the FX2 firmware loader with re-enumeration, the
// command protocol on the bulk pipes, device events and MIDI, and fault switches.
#include "usbsim/DeviceModel.h"
#include "usbsim/ZentrelAudio.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace usbsim {

class Zentrel : public DeviceModel {
public:
    struct tConfig {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::uint16_t release = 0x0017;           // bcdDevice of the firmware it runs
        std::u16string serial = u"ZT1-00042";     // empty: no serial number string
        // The reply to the features command {1}.
        std::vector<std::uint8_t> features = {1, 0, 2, 4, 0, 0, 0, 0, 10, 20, 30, 40, 2, 2, 0};
        platform::Ticks replyDelay = 2 * platform::kTicksPerMillisecond;
        platform::Ticks detachDelay = 2 * platform::kTicksPerMillisecond;   // after the CPU is released
        platform::Ticks awayTime = 50 * platform::kTicksPerMillisecond;     // off the bus while re-enumerating
        std::vector<std::uint8_t> omittedEndpoints;  // endpoints of alternate setting 1 left out
        std::uint32_t audioFormat = 2;             // packet format of the audio endpoints
        std::uint16_t audioInMaxPacket = 512;      // wMaxPacketSize of the audio input endpoint
    };

    struct tFaults {
        std::set<std::uint8_t> silentCodes;  // commands the device never answers
        platform::Ticks lateReply = 0;       // added to every reply's delay
        bool stallBulkOut = false;
        bool failBulkOut = false;
        bool failFirmwareWrites = false;
        // No handshake at all: a control transfer fails once the controller gives up retrying.
        bool controlNeverAnswers = false;
        // Every control transfer is NAKed: it stays pending until cancelled or unplugged.
        bool controlNaks = false;
    };

    struct tFirmwareWrite {
        std::uint16_t address;
        std::vector<std::uint8_t> data;
    };

    explicit Zentrel(tConfig config);

    USB_DEVICE_DESCRIPTOR deviceDescriptor() override;
    std::vector<std::uint8_t> configurationDescriptor() override;
    std::u16string instanceId() override;
    ControlResult control(const platform::kernel::UsbSetupPacket& setup, std::uint8_t* data) override;
    USBD_STATUS bulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length) override;
    void isochronous(platform::kernel::UsbTransfer& transfer) override;

    // The audio endpoints: streams, loopback, faults and what the device counted.
    ZentrelAudio& audio() { return audio_; }

    tFaults& faults() { return faults_; }
    // Told when the device begins to NAK control requests (once, until it answers one again), on
    // the thread that sent the request or the bus's own when it asks again.
    using NakObserver = std::function<void(const platform::kernel::UsbSetupPacket& setup)>;
    void setNakObserver(NakObserver observer) { nakObserver_ = std::move(observer); }
    // The reply the device gives to a command of this code (the code byte included); by default
    // commands 0, 13, 16, 18 and 20 are answered with the message itself.
    void setReply(std::uint8_t code, std::vector<std::uint8_t> reply);

    // Sends a device packet on the control-in pipe: an event, MIDI in, or anything a test needs.
    void sendPacket(std::vector<std::uint8_t> packet);

    // What the device saw; of the commands and the MIDI sent, the last kKeptMessages each, so
    // that a device that runs for weeks holds no more than one that ran for a test.
    static constexpr std::size_t kKeptMessages = 512;
    const std::vector<tFirmwareWrite>& firmwareWrites() const { return firmwareWrites_; }
    const std::vector<std::vector<std::uint8_t>>& messages() const { return messages_; }
    const std::vector<std::vector<std::uint8_t>>& midiOut() const { return midiOut_; }
    int getStatusRequests() const { return getStatusRequests_; }
    std::uint8_t alternateSetting() const { return alternate_; }
    std::uint16_t release() const { return config_.release; }
    const std::u16string& serial() const { return config_.serial; }
    bool streaming() const { return streaming_; }

private:
    ControlResult standard(const platform::kernel::UsbSetupPacket& setup, std::uint8_t* data);
    ControlResult firmwareLoad(const platform::kernel::UsbSetupPacket& setup, const std::uint8_t* data);
    std::vector<std::uint8_t> stringDescriptor(std::uint8_t index) const;
    void command(const std::vector<std::uint8_t>& message);
    void reply(std::vector<std::uint8_t> packet);
    void runLoadedFirmware();

    tConfig config_;
    tFaults faults_;
    NakObserver nakObserver_;
    bool naking_ = false;  // the last control transfer was NAKed
    std::u16string maker_ = u"Quorvane";
    std::u16string product_ = u"Zentrel";
    std::map<std::uint8_t, std::vector<std::uint8_t>> replies_;
    std::vector<std::uint8_t> ram_;
    bool cpuHeld_ = false;
    bool ramWritten_ = false;
    std::uint8_t configuration_ = 0;
    std::uint8_t alternate_ = 0;
    bool streaming_ = false;
    int getStatusRequests_ = 0;
    std::vector<tFirmwareWrite> firmwareWrites_;
    std::vector<std::vector<std::uint8_t>> messages_;
    std::vector<std::vector<std::uint8_t>> midiOut_;
    ZentrelAudio audio_;
};

}  // namespace usbsim
