/*
 * Simulates a USB device that takes firmware over control transfers, exchanges bulk messages and
 * streams isochronous audio. Setup packets enter through control, which applies the control faults
 * and then sends standard requests to standard and the vendor load request to firmwareLoad.
 * Writing RAM and then releasing a held CPU schedules runLoadedFirmware, which takes a new
 * identity from RAM and re-enumerates. Bulk OUT messages reach command only while alternate
 * setting 1 is selected, and replies go out later on endpoint 0x81 through reply. Isochronous
 * transfers on the audio endpoints are handed to the ZentrelAudio member, which command starts and
 * stops.
 */
#include "usbsim/Zentrel.h"

#include "usbsim/ZentrelFirmwareLayout.h"

#include <algorithm>
#include <cstring>

using platform::Clock;
using platform::kernel::UsbSetupPacket;

namespace usbsim {
namespace {

// Used as the address of the bulk IN endpoint that carries device packets; kControlOut is the bulk
// OUT endpoint for messages.
constexpr std::uint8_t kControlIn = 0x81;
constexpr std::uint8_t kControlOut = 0x01;

DeviceModel::ControlResult stall() { return {USBD_STATUS_STALL_PID, 0, true}; }

// Copies at most wLength bytes, so a short first read gets a prefix: a 9-byte read of the 55-byte
// configuration descriptor returns 9 bytes and reports 9.
DeviceModel::ControlResult answer(std::uint8_t* data, std::uint16_t wLength, const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t n = std::min<std::uint32_t>(wLength, static_cast<std::uint32_t>(bytes.size()));
    if (n) std::memcpy(data, bytes.data(), n);
    return {USBD_STATUS_SUCCESS, n, true};
}

// Builds a string descriptor with UTF-16LE characters: u"AB" gives {6, 3, 'A', 0, 'B', 0}, with 3
// being USB_STRING_DESCRIPTOR_TYPE.
std::vector<std::uint8_t> stringOf(const std::u16string& text) {
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
    for (char16_t c : text) {
        d.push_back(static_cast<std::uint8_t>(c & 0xFF));
        d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return d;
}

// A string descriptor read out of RAM; its trailing zero characters are padding.
std::u16string textOf(const std::uint8_t* d) {
    std::u16string text;
    // Reads character pairs from byte 2 up to the length in d[0]; an odd length leaves its last
    // byte unread.
    for (std::uint32_t i = 2; i + 1 < d[0]; i += 2) text += static_cast<char16_t>(d[i] | (d[i + 1] << 8));
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

// Accepts an audio start message only if the byte at 1 is a rate code from 0 to 4, bytes 2 and 5
// hold 2 and 1, and bytes 3 and 4 give a little-endian size from 1 to 512.
bool validStart(const std::vector<std::uint8_t>& m) {
    if (m.size() < 6 || m[1] > 4 || m[2] != 2 || m[5] != 1) return false;
    const unsigned size = m[3] | (m[4] << 8);
    return size > 0 && size <= 512;
}

}  // namespace

Zentrel::Zentrel(tConfig config)
    : config_(std::move(config)), ram_(zentrel::kRamSize, 0), audio_(config_.audioFormat) {
    // These codes start out registered with an empty reply, which command answers by echoing the
    // message back.
    for (std::uint8_t code : {0, 13, 16, 18, 20}) replies_[code] = {};
}

USB_DEVICE_DESCRIPTOR Zentrel::deviceDescriptor() {
    USB_DEVICE_DESCRIPTOR d{};
    d.bLength = sizeof d;
    d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    d.bcdUSB = 0x0200;
    d.bDeviceClass = 0xFF;
    d.bMaxPacketSize0 = 64;
    d.idVendor = config_.vendorId;
    d.idProduct = config_.productId;
    d.bcdDevice = config_.release;
    d.iManufacturer = 1;
    d.iProduct = 2;
    // With no serial, index 0 tells the host there is no serial string, and stringDescriptor
    // stalls index 3.
    d.iSerialNumber = config_.serial.empty() ? 0 : 3;
    d.bNumConfigurations = 1;
    return d;
}

std::vector<std::uint8_t> Zentrel::configurationDescriptor() {
    const std::vector<std::uint8_t> endpoints[] = {
        {7, 5, kControlIn, 2, 0x00, 0x02, 0},   // device packets, bulk 512
        {7, 5, kControlOut, 2, 0x00, 0x02, 0},  // messages to the device, bulk 512
        {7, 5, 0x82, 1, static_cast<std::uint8_t>(config_.audioInMaxPacket & 0xFF),
         static_cast<std::uint8_t>(config_.audioInMaxPacket >> 8), 1},  // audio in, isochronous, every micro-frame
        {7, 5, 0x06, 1, 0x00, 0x02, 1},         // audio out
    };
    // Byte 2 is the total length and byte 22 is bNumEndpoints of alternate setting 1; both are
    // filled in below. With no endpoint omitted the total is 27 + 4 * 7 = 55 bytes, so the high
    // length byte stays 0.
    std::vector<std::uint8_t> d = {9, 2, 0, 0, 1, 1, 0, 0x80, 250,  // one configuration, one interface
                                   9, 4, 0, 0, 0, 0xFF, 0, 0, 0,    // alternate setting 0: no endpoints
                                   9, 4, 0, 1, 0, 0xFF, 0, 0, 0};   // alternate setting 1
    for (const auto& e : endpoints) {
        const auto& omitted = config_.omittedEndpoints;
        // Byte 2 of each endpoint descriptor is its address, which is what omittedEndpoints lists.
        if (std::find(omitted.begin(), omitted.end(), e[2]) != omitted.end()) continue;
        for (std::uint8_t b : e) d.push_back(b);
        ++d[22];
    }
    d[2] = static_cast<std::uint8_t>(d.size());
    return d;
}

// Without a serial, every instance reports this same fixed id.
std::u16string Zentrel::instanceId() { return config_.serial.empty() ? u"5&2c0f1e&0&1" : config_.serial; }

void Zentrel::setReply(std::uint8_t code, std::vector<std::uint8_t> reply) { replies_[code] = std::move(reply); }

void Zentrel::sendPacket(std::vector<std::uint8_t> packet) { sendIn(kControlIn, std::move(packet)); }

DeviceModel::ControlResult Zentrel::control(const UsbSetupPacket& setup, std::uint8_t* data) {
    if (faults_.controlNeverAnswers) return {USBD_STATUS_DEV_NOT_RESPONDING, 0, true};
    // The third field stays false only here, unlike every other answer this method gives; naking_
    // stays set until a request gets through.
    if (faults_.controlNaks) {
        // Told once a spell: the host controller asks again every frame.
        if (!naking_ && nakObserver_) nakObserver_(setup);
        naking_ = true;
        return {USBD_STATUS_SUCCESS, 0, false};
    }
    naking_ = false;
    // Bits 5 and 6 give the request type: 0 is standard and 2 is vendor. The load request is taken
    // only as a host-to-device vendor request to the device, which is 0x40.
    const std::uint8_t type = (setup.bmRequestType >> 5) & 3;
    if (type == 0) return standard(setup, data);
    if (type == 2 && setup.bmRequestType == 0x40 && setup.bRequest == zentrel::kFirmwareLoadRequest)
        return firmwareLoad(setup, data);
    return stall();
}

DeviceModel::ControlResult Zentrel::standard(const UsbSetupPacket& setup, std::uint8_t* data) {
    switch (setup.bRequest) {
    case USB_REQUEST_GET_STATUS:
        ++getStatusRequests_;
        return answer(data, setup.wLength, {0, 0});
    case USB_REQUEST_GET_DESCRIPTOR: {
        const std::uint8_t kind = setup.wValue >> 8, index = setup.wValue & 0xFF;
        if (kind == USB_DEVICE_DESCRIPTOR_TYPE) {
            USB_DEVICE_DESCRIPTOR d = deviceDescriptor();
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d);
            return answer(data, setup.wLength, std::vector<std::uint8_t>(bytes, bytes + sizeof d));
        }
        if (kind == USB_CONFIGURATION_DESCRIPTOR_TYPE) return answer(data, setup.wLength, configurationDescriptor());
        if (kind == USB_STRING_DESCRIPTOR_TYPE) {
            std::vector<std::uint8_t> s = stringDescriptor(index);
            return s.empty() ? stall() : answer(data, setup.wLength, s);
        }
        return stall();
    }
    case USB_REQUEST_SET_CONFIGURATION:
        // A new configuration always falls back to alternate setting 0, which has no endpoints, so
        // bulk and audio stop until SET_INTERFACE selects 1.
        configuration_ = static_cast<std::uint8_t>(setup.wValue);
        alternate_ = 0;
        return {};
    case USB_REQUEST_SET_INTERFACE:
        // Only settings 0 and 1 exist, and neither can be chosen before a configuration is set.
        if (setup.wValue > 1 || configuration_ == 0) return stall();
        alternate_ = static_cast<std::uint8_t>(setup.wValue);
        return {};
    // Accepted without any effect.
    case USB_REQUEST_CLEAR_FEATURE:
        return {};
    default:
        return stall();
    }
}

// Strings are answered whatever language id is asked, 0 included.
std::vector<std::uint8_t> Zentrel::stringDescriptor(std::uint8_t index) const {
    switch (index) {
    case 0: return {4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04};
    case 1: return stringOf(maker_);
    case 2: return stringOf(product_);
    case 3: return config_.serial.empty() ? std::vector<std::uint8_t>{} : stringOf(config_.serial);
    default: return {};
    }
}

DeviceModel::ControlResult Zentrel::firmwareLoad(const UsbSetupPacket& setup, const std::uint8_t* data) {
    if (faults_.failFirmwareWrites) return stall();
    // The sum is taken in 32 bits so that a high address plus a length cannot wrap past the RAM
    // size.
    if (setup.wValue + static_cast<std::uint32_t>(setup.wLength) > zentrel::kRamSize) return stall();
    // Every accepted write is logged before it is applied, including writes to the CPU control
    // byte.
    firmwareWrites_.push_back({setup.wValue, std::vector<std::uint8_t>(data, data + setup.wLength)});
    // Bit 0 of the CPU control byte holds the CPU. Firmware runs only when a hold is released
    // after RAM was written; a zero-length write here falls to the RAM branch and counts as
    // written.
    if (setup.wValue == zentrel::kCpuControl && setup.wLength >= 1) {
        const bool hold = data[0] & 1;
        if (!hold && cpuHeld_ && ramWritten_) {
            runLoadedFirmware();
        }
        cpuHeld_ = hold;
    } else {
        std::memcpy(&ram_[setup.wValue], data, setup.wLength);
        ramWritten_ = true;
    }
    return {USBD_STATUS_SUCCESS, setup.wLength, true};
}

// The new firmware disconnects from the bus and enumerates with the identity in its descriptor
// table: release, ids and serial number as the host wrote them into RAM.
void Zentrel::runLoadedFirmware() {
    // The device identity changes only after detachDelay, so control requests keep the old
    // identity until then.
    scheduleWhileAlive(Clock::now() + config_.detachDelay, [this] {
        const std::uint8_t* table = &ram_[zentrel::kDescriptorTable];
        if (table[0] == sizeof(USB_DEVICE_DESCRIPTOR) && table[1] == USB_DEVICE_DESCRIPTOR_TYPE) {
            USB_DEVICE_DESCRIPTOR d;
            std::memcpy(&d, table, sizeof d);
            config_.vendorId = d.idVendor;
            config_.productId = d.idProduct;
            config_.release = d.bcdDevice;
            const std::uint8_t* s = table + sizeof d;
            // Strings follow the device descriptor back to back in index order: 0 is the language
            // list, 1 the maker, 2 the product and 3 the serial. Reading stops at the first entry
            // that is not a string descriptor.
            std::u16string strings[4];
            for (auto& text : strings) {
                if (s[1] != USB_STRING_DESCRIPTOR_TYPE || s[0] < 2) break;
                text = textOf(s);
                s += s[0];
            }
            if (!strings[1].empty()) maker_ = strings[1];
            if (!strings[2].empty()) product_ = strings[2];
            // The serial is always replaced, so firmware without a third string enumerates with no
            // serial, while an empty maker or product keeps the old one.
            config_.serial = strings[3];
        }
        // Clearing this means a later CPU release starts firmware only after RAM is written again.
        ramWritten_ = false;
        streaming_ = false;
        audio_.stop();
        reenumerate(config_.awayTime);
    });
}

namespace {

// The oldest goes once the history is full.
void keep(std::vector<std::vector<std::uint8_t>>& history, const std::vector<std::uint8_t>& message) {
    // Erasing the front shifts the rest, so the order stays oldest first.
    if (history.size() >= Zentrel::kKeptMessages) history.erase(history.begin());
    history.push_back(message);
}

}  // namespace

USBD_STATUS Zentrel::bulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length) {
    // Messages are taken only on the bulk OUT endpoint while alternate setting 1 is active. The
    // stall fault is checked before the error fault.
    if (endpoint != kControlOut || alternate_ != 1) return USBD_STATUS_STALL_PID;
    if (faults_.stallBulkOut) return USBD_STATUS_STALL_PID;
    if (faults_.failBulkOut) return USBD_STATUS_XACT_ERROR;
    // Empty messages succeed without being kept, which guarantees command always has at least
    // m[0].
    if (length == 0) return USBD_STATUS_SUCCESS;
    std::vector<std::uint8_t> message(data, data + length);
    keep(messages_, message);
    command(message);
    return USBD_STATUS_SUCCESS;
}

void Zentrel::command(const std::vector<std::uint8_t>& m) {
    const std::uint8_t code = m[0];
    // A silenced code is still kept in the history, but it has no effect and gets no reply.
    if (faults_.silentCodes.count(code)) return;
    switch (code) {
    case 1:
        reply(config_.features);
        return;
    case 7:
        keep(midiOut_, m);
        return;
    case 9:
        // A second byte of 255 means stop. Anything else is a start request, and an invalid one
        // also stops audio; the reply's second byte is 1 when streaming is on.
        if (m.size() >= 2 && m[1] == 255) {
            streaming_ = false;
            audio_.stop();
            reply({9, 1});
        } else {
            streaming_ = validStart(m);
            if (streaming_)
                audio_.start(m[1]);
            else
                audio_.stop();
            reply({9, static_cast<std::uint8_t>(streaming_ ? 1 : 0)});
        }
        return;
    default: {
        auto it = replies_.find(code);
        // Codes with no registered reply get no answer at all.
        if (it != replies_.end()) reply(it->second.empty() ? m : it->second);
        return;
    }
    }
}

void Zentrel::isochronous(platform::kernel::UsbTransfer& transfer) {
    // Audio endpoints are served only in alternate setting 1; any other isochronous transfer goes
    // to the base model.
    if (alternate_ == 1 && (transfer.endpoint == ZentrelAudio::kAudioIn || transfer.endpoint == ZentrelAudio::kAudioOut))
        return audio_.isochronous(transfer);
    DeviceModel::isochronous(transfer);
}

void Zentrel::reply(std::vector<std::uint8_t> packet) {
    // The packet is moved into the task and sent after replyDelay plus the lateReply fault.
    // Scheduling with scheduleWhileAlive ties the capture of this to the device's lifetime.
    scheduleWhileAlive(Clock::now() + config_.replyDelay + faults_.lateReply,
                       [this, packet = std::move(packet)]() mutable { sendPacket(std::move(packet)); });
}

}  // namespace usbsim
