#include "usbsim/Bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <deque>
#include <mutex>

using platform::Clock;
using platform::Ticks;
using platform::kernel::UsbTransfer;

namespace usbsim {
namespace {

// One lock for everything on the simulated bus (ports, attachments, device models): requests
// arrive from driver threads, completions and device replies from the clock's thread, plugging
// from the test's. Recursive, as a model answering a transfer sends its reply through the bus.
// It never outlives a use: kernel ports may be left over once the bus is gone.
std::recursive_mutex& busMutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}
using BusLock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// The USB stack's view of one attached device. Transfers end on micro-frame boundaries.
class Bus::Port : public platform::kernel::UsbDevicePort {
public:
    Port(Bus* bus, std::shared_ptr<DeviceModel> device)
        : bus_(bus), busStart_(bus->start_), device_(std::move(device)), descriptor_(device_->deviceDescriptor()),
          configuration_(device_->configurationDescriptor()), instance_(device_->instanceId()) {}

    USB_DEVICE_DESCRIPTOR deviceDescriptor() override { return descriptor_; }
    std::vector<std::uint8_t> configurationDescriptor() override { return configuration_; }
    std::u16string instanceId() override { return instance_; }
    std::uint32_t currentFrame() override {
        BusLock lock(busMutex());
        return gone_ ? lastFrame_ : bus_->currentFrame();
    }

    void submit(std::shared_ptr<UsbTransfer> t, std::function<void()> done) override {
        BusLock lock(busMutex());
        Pending p{std::move(t), std::move(done), 0};
        if (gone_) return finishAt(nextMicroframe(), std::move(p), USBD_STATUS_DEVICE_GONE);
        UsbTransfer& transfer = *p.transfer;
        switch (transfer.kind) {
        case UsbTransfer::eKind::Control: {
            DeviceModel::ControlResult r = device_->control(transfer.setup, transfer.buffer);
            if (!r.answered) return askAgain(std::move(p));
            transfer.actualLength = std::min(r.length, transfer.length);
            return finishAt(nextMicroframe(), std::move(p), r.status);
        }
        case UsbTransfer::eKind::Bulk:
            if (transfer.isIn()) {
                pending_.push_back(std::move(p));
                deliver();
                return;
            } else {
                USBD_STATUS s = device_->bulkOut(transfer.endpoint, transfer.buffer, transfer.length);
                transfer.actualLength = USBD_SUCCESS(s) ? transfer.length : 0;
                return finishAt(nextMicroframe(), std::move(p), s);
            }
        case UsbTransfer::eKind::Isochronous:
            return scheduleIsochronous(std::move(p));
        }
    }

    void abort(const std::shared_ptr<UsbTransfer>& t) override {
        BusLock lock(busMutex());
        auto it = std::find_if(pending_.begin(), pending_.end(), [&t](const Pending& p) { return p.transfer == t; });
        if (it == pending_.end()) return;
        Pending p = std::move(*it);
        pending_.erase(it);
        if (p.event) Clock::cancel(p.event);
        p.transfer->actualLength = 0;
        finishAt(Clock::now(), std::move(p), USBD_STATUS_CANCELED);
    }

    void sendIn(std::uint8_t endpoint, std::vector<std::uint8_t> packet) {
        BusLock lock(busMutex());
        if (gone_) return;
        inData_.push_back({endpoint, std::move(packet)});
        deliver();
    }

    void disconnect() {
        BusLock lock(busMutex());
        lastFrame_ = bus_->currentFrame();
        gone_ = true;
        inData_.clear();
        std::vector<Pending> all;
        all.swap(pending_);
        for (Pending& p : hung_) all.push_back(std::move(p));
        hung_.clear();
        for (Pending& p : all) {
            if (p.event) Clock::cancel(p.event);
            p.transfer->actualLength = 0;
            finishAt(Clock::now(), std::move(p), USBD_STATUS_DEVICE_GONE);
        }
    }

private:
    struct Pending {
        std::shared_ptr<UsbTransfer> transfer;
        std::function<void()> done;
        platform::TimerId event;
    };

    Ticks nextMicroframe() const {
        const Ticks since = Clock::now() - busStart_;
        return busStart_ + (since / kMicroframe + 1) * kMicroframe;
    }

    static void finishAt(Ticks when, Pending p, USBD_STATUS status) {
        Clock::schedule(when, [p = std::move(p), status] {
            p.transfer->status = status;
            p.done();
        });
    }

    void deliver() {
        for (auto data = inData_.begin(); data != inData_.end();) {
            auto read = std::find_if(pending_.begin(), pending_.end(), [&data](const Pending& p) {
                return p.transfer->kind == UsbTransfer::eKind::Bulk && p.transfer->endpoint == data->endpoint;
            });
            if (read == pending_.end()) {
                ++data;
                continue;
            }
            Pending p = std::move(*read);
            pending_.erase(read);
            const std::uint32_t n = std::min<std::uint32_t>(p.transfer->length, static_cast<std::uint32_t>(data->bytes.size()));
            if (n) std::memcpy(p.transfer->buffer, data->bytes.data(), n);
            p.transfer->actualLength = n;
            const USBD_STATUS s = data->bytes.size() > p.transfer->length ? USBD_STATUS_DATA_OVERRUN : USBD_STATUS_SUCCESS;
            data = inData_.erase(data);
            finishAt(nextMicroframe(), std::move(p), s);
        }
    }

    // The device NAKed a control transfer: the host controller asks again every frame until the
    // device answers, the transfer is cancelled or the device leaves.
    void askAgain(Pending p) {
        auto transfer = p.transfer;
        p.event = Clock::schedule(nextMicroframe() + kFrame - kMicroframe, [this, transfer] {
            BusLock lock(busMutex());
            auto it = std::find_if(pending_.begin(), pending_.end(),
                                   [&transfer](const Pending& q) { return q.transfer == transfer; });
            if (it == pending_.end()) return;
            Pending again = std::move(*it);
            pending_.erase(it);
            again.event = 0;
            UsbTransfer& t = *again.transfer;
            DeviceModel::ControlResult r = device_->control(t.setup, t.buffer);
            if (!r.answered) return askAgain(std::move(again));
            t.actualLength = std::min(r.length, t.length);
            finishAt(nextMicroframe(), std::move(again), r.status);
        });
        pending_.push_back(std::move(p));
    }

    void scheduleIsochronous(Pending p) {
        UsbTransfer& t = *p.transfer;
        const std::uint32_t now = bus_->currentFrame();
        if (t.startAsap) t.startFrame = now + 1;
        int& late = lateStartFrames_[t.endpoint];
        const bool forcedLate = late > 0;
        if (forcedLate) --late;
        if (forcedLate || static_cast<std::int32_t>(t.startFrame - now) <= 0 || t.startFrame - now > 1024) {
            for (auto& packet : t.packets) packet.status = USBD_STATUS_BAD_START_FRAME;
            return finishAt(nextMicroframe(), std::move(p), USBD_STATUS_BAD_START_FRAME);
        }
        const std::uint32_t frames = static_cast<std::uint32_t>((t.packets.size() + 7) / 8);
        const Ticks end = bus_->frameStart(t.startFrame + frames);
        auto transfer = p.transfer;
        p.event = Clock::schedule(end, [this, transfer] {
            BusLock lock(busMutex());
            auto it = std::find_if(pending_.begin(), pending_.end(),
                                   [&transfer](const Pending& q) { return q.transfer == transfer; });
            if (it == pending_.end()) return;
            Pending done = std::move(*it);
            pending_.erase(it);
            UsbTransfer& t = *done.transfer;
            t.status = USBD_STATUS_SUCCESS;
            device_->isochronous(t);
            if (t.status == USBD_STATUS_PENDING) {
                // Lost in the device: no cancellation ends it, only the device's removal.
                done.event = 0;
                hung_.push_back(std::move(done));
                return;
            }
            if (USBD_SUCCESS(t.status))
                for (auto& packet : t.packets)
                    if (!USBD_SUCCESS(packet.status)) t.status = USBD_STATUS_ISOCH_REQUEST_FAILED;
            done.done();
        });
        pending_.push_back(std::move(p));
    }

public:
    void lateStartFrames(std::uint8_t endpoint, int count) { lateStartFrames_[endpoint] = count; }

private:
    struct InData {
        std::uint8_t endpoint;
        std::vector<std::uint8_t> bytes;
    };

    Bus* bus_;
    // A port outlives its bus in the kernel's hands (a removal may still be running): the
    // micro-frame grid of a departed port is kept here.
    const Ticks busStart_;
    std::shared_ptr<DeviceModel> device_;
    USB_DEVICE_DESCRIPTOR descriptor_;
    std::vector<std::uint8_t> configuration_;
    std::u16string instance_;
    bool gone_ = false;
    std::uint32_t lastFrame_ = 0;
    std::vector<Pending> pending_;
    std::vector<Pending> hung_;
    std::map<std::uint8_t, int> lateStartFrames_;
    std::deque<InData> inData_;
};

Bus::Bus() : start_(Clock::now()) {}

Bus::~Bus() {
    BusLock lock(busMutex());
    std::vector<std::shared_ptr<DeviceModel>> devices;
    for (auto& [key, a] : attached_)
        if (a.device->bus_ == this) devices.push_back(a.device);
    for (auto& d : devices) detach(d);
}

std::uint32_t Bus::currentFrame() const { return static_cast<std::uint32_t>((Clock::now() - start_) / kFrame); }

Ticks Bus::frameStart(std::uint32_t frame) const {
    const std::uint32_t now = currentFrame();
    return start_ + (static_cast<Ticks>(now) + static_cast<std::int32_t>(frame - now)) * kFrame;
}

void Bus::attach(std::shared_ptr<DeviceModel> device) {
    BusLock lock(busMutex());
    attached_[device.get()].device = device;
    connect(device);
}

void Bus::detach(const std::shared_ptr<DeviceModel>& device) {
    BusLock lock(busMutex());
    if (device->bus_ == this) disconnect(*device);
    attached_.erase(device.get());
}

void Bus::connect(const std::shared_ptr<DeviceModel>& device) {
    Attachment& a = attached_[device.get()];
    a.port = std::make_shared<Port>(this, device);
    device->bus_ = this;
    ++a.enumerations;
    a.id = platform::kernel::Kernel::deviceArrived(a.port);
}

void Bus::disconnect(DeviceModel& device) {
    Attachment& a = attached_[&device];
    device.bus_ = nullptr;
    a.port->disconnect();
    platform::kernel::Kernel::deviceRemoved(a.id);
    a.id = 0;
}

void Bus::sendIn(DeviceModel& device, std::uint8_t endpoint, std::vector<std::uint8_t> packet) {
    BusLock lock(busMutex());
    auto it = attached_.find(&device);
    if (it != attached_.end() && it->second.port) it->second.port->sendIn(endpoint, std::move(packet));
}

void Bus::reenumerate(DeviceModel& device, Ticks away) {
    BusLock lock(busMutex());
    auto it = attached_.find(&device);
    if (it == attached_.end()) return;
    std::shared_ptr<DeviceModel> keep = it->second.device;
    disconnect(device);
    Clock::schedule(Clock::now() + away, [this, keep] {
        BusLock lock(busMutex());
        if (attached_.count(keep.get()) && !keep->bus_) connect(keep);
    });
}

platform::kernel::DeviceId Bus::deviceId(const DeviceModel& device) const {
    BusLock lock(busMutex());
    auto it = attached_.find(&device);
    return it == attached_.end() ? 0 : it->second.id;
}

std::shared_ptr<platform::kernel::UsbDevicePort> Bus::port(const DeviceModel& device) const {
    BusLock lock(busMutex());
    auto it = attached_.find(&device);
    if (it == attached_.end() || !device.attached()) return nullptr;
    return it->second.port;
}

void Bus::lateStartFrames(const DeviceModel& device, std::uint8_t endpoint, int count) {
    BusLock lock(busMutex());
    auto it = attached_.find(&device);
    if (it != attached_.end() && it->second.port) it->second.port->lateStartFrames(endpoint, count);
}

int Bus::enumerations(const DeviceModel& device) const {
    BusLock lock(busMutex());
    auto it = attached_.find(&device);
    return it == attached_.end() ? 0 : it->second.enumerations;
}

std::string controlRequestName(const platform::kernel::UsbSetupPacket& setup) {
    static const char* const standard[] = {"GET_STATUS", "CLEAR_FEATURE", nullptr, "SET_FEATURE", nullptr,
                                           "SET_ADDRESS", "GET_DESCRIPTOR", "SET_DESCRIPTOR", "GET_CONFIGURATION",
                                           "SET_CONFIGURATION", "GET_INTERFACE", "SET_INTERFACE", "SYNCH_FRAME"};
    const int type = (setup.bmRequestType >> 5) & 3;
    std::string name;
    if (type == 0 && setup.bRequest < std::size(standard) && standard[setup.bRequest])
        name = standard[setup.bRequest];
    else
        name = type == 1 ? "class request" : type == 2 ? "vendor request" : "request";
    char fields[40];
    std::snprintf(fields, sizeof fields, " (%02X %02X %04X %04X %04X)", setup.bmRequestType, setup.bRequest,
                  setup.wValue, setup.wIndex, setup.wLength);
    return name + fields;
}

void DeviceModel::isochronous(UsbTransfer& transfer) {
    for (auto& packet : transfer.packets) {
        if (transfer.isIn()) packet.length = 0;
        packet.status = USBD_STATUS_SUCCESS;
    }
    transfer.actualLength = 0;
}

void DeviceModel::sendIn(std::uint8_t endpoint, std::vector<std::uint8_t> packet) {
    BusLock lock(busMutex());
    if (bus_) bus_->sendIn(*this, endpoint, std::move(packet));
}

void DeviceModel::scheduleWhileAlive(Ticks due, std::function<void()> fn) {
    Clock::schedule(due, [alive = weak_from_this(), fn = std::move(fn)] {
        if (auto keep = alive.lock()) fn();
    });
}

void DeviceModel::reenumerate(Ticks away) {
    BusLock lock(busMutex());
    if (bus_) bus_->reenumerate(*this, away);
}

}  // namespace usbsim
