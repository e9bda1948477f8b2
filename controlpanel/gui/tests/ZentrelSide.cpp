// The kernel side of the screens' tests: kernel and user-mode headers do not meet in one file.
#include "ZentrelSide.h"

#include "SharedAudioBuffer.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace cpltest {
namespace {

using platform::kernel::Kernel;
namespace ktest = platform::kernel::testing;
using Bytes = std::vector<std::uint8_t>;

template <class Record>
Bytes bytesOf(const Record& record) {
    Bytes b(sizeof record);
    std::memcpy(b.data(), &record, sizeof record);
    return b;
}

// A request sent from the process, waited for on the stepped clock.
std::shared_ptr<ktest::IoResult> call(platform::DeviceConnection& handle, std::uint32_t code, Bytes input,
                                      std::uint32_t outputLength) {
    auto result = ktest::sendControl(handle, code, std::move(input), outputLength);
    for (int ms = 0; ms < 2000 && !result->done.load(std::memory_order_acquire); ++ms)
        platform::Clock::advance(platform::kTicksPerMillisecond);
    return result;
}

// A client whose process registers its events and maps its buffer; it stays silent, or answers
// every period the moment it completes (with silence).
struct Client {
    ktest::UserProcess process;
    std::shared_ptr<platform::DeviceConnection> handle;
    QV::DRV::SharedAudioBuffer* buffer = nullptr;
    platform::TimerId timer{};
    LONG lastInput = 1;  // the counter's start value: no period completed yet

    ~Client() {
        if (timer) platform::Clock::cancel(timer);
    }

    void answerEveryPeriod() {
        const LONG completed = __atomic_load_n(&buffer->inputPeriodCounter, __ATOMIC_ACQUIRE);
        __atomic_fetch_add(&buffer->outputPeriodCounter, completed - lastInput, __ATOMIC_ACQ_REL);
        lastInput = completed;
        timer = platform::Clock::schedule(platform::Clock::now() + platform::kTicksPerMillisecond / 4,
                                          [this] { answerEveryPeriod(); });
    }

    bool start(std::shared_ptr<platform::DeviceConnection> connection) {
        handle = std::move(connection);
        ktest::UserProcess::Scope scope(process);
        const std::uintptr_t notification = process.createEvent(false, false);
        const std::uintptr_t period = process.createEvent(false, false);
        auto reg = call(*handle, IOCTL_AUDIO_REGISTER_CLIENT, bytesOf(ClientRegistrationBlock{notification, period}), 0);
        if (!reg->done || reg->status != 0) return false;
        auto latency = call(*handle, IOCTL_AUDIO_GET_LATENCY, {}, sizeof(LatencyInfoBlock));
        auto channels = call(*handle, IOCTL_AUDIO_GET_CHANNEL_INFO, {}, sizeof(ChannelInfoBlock));
        if (latency->bytes != sizeof(LatencyInfoBlock) || channels->bytes != sizeof(ChannelInfoBlock)) return false;
        LatencyInfoBlock l;
        ChannelInfoBlock c;
        std::memcpy(&l, latency->output.data(), sizeof l);
        std::memcpy(&c, channels->output.data(), sizeof c);
        const ULONG size = ULONG(QV::DRV::SharedAudioBuffer::sizeFor(l.bufferFrames, c.inputChannels, c.outputChannels));
        buffer = static_cast<QV::DRV::SharedAudioBuffer*>(process.allocate(size));
        *buffer = {size, l.bufferFrames, c.inputChannels, c.outputChannels, (1u << c.inputChannels) - 1, 0,
                   (1u << c.outputChannels) - 1, 0, 0, 0};
        auto map = call(*handle, IOCTL_AUDIO_MAP_BUFFER,
                        bytesOf(SharedBufferRequestBlock{size, reinterpret_cast<std::uint64_t>(buffer)}), 0);
        return map->done && map->status == 0;
    }
};

class InProcessZentrels : public ZentrelSide {
public:
    InProcessZentrels() { loaded_ = Kernel::loadDriver(DriverEntry, u"zt1usb") == STATUS_SUCCESS; }
    ~InProcessZentrels() override {
        ktest::setTimerLateness(0);
        clients_.clear();
        for (auto& z : zentrels_) bus_->detach(z.second);
        zentrels_.clear();
        platform::Clock::advance(0);
        bus_.reset();
        if (loaded_) Kernel::unloadDriver();
    }
    bool loaded() const { return loaded_; }

    platform::DeviceTransport& transport() override { return Kernel::transport(); }

    int plug() override {
        usbsim::Zentrel::tConfig c;
        c.vendorId = ZT1_USB_VENDOR_ID;
        c.productId = ZT1_USB_PRODUCT_ID;
        c.release = 0x0018;
        const std::string serial = "ZT1-" + std::to_string(41 + next_ + 100000).substr(1);
        c.serial.assign(serial.begin(), serial.end());
        auto z = std::make_shared<usbsim::Zentrel>(std::move(c));
        bus_->attach(z);
        platform::Clock::advance(0);
        zentrels_[next_] = z;
        return next_++;
    }
    void unplug(int zentrel) override {
        auto it = zentrels_.find(zentrel);
        if (it == zentrels_.end()) return;
        bus_->detach(it->second);
        zentrels_.erase(it);
        platform::Clock::advance(0);
    }

    void loseInputPackets(int zentrel, int count) override {
        auto it = zentrels_.find(zentrel);
        if (it != zentrels_.end()) it->second->audio().faults().lostPackets += count;
    }

    bool startSilentClient() override { return startClient() != nullptr; }
    bool startAnsweringClient() override {
        Client* client = startClient();
        if (client) client->answerEveryPeriod();
        return client != nullptr;
    }
    void stopClients() override {
        clients_.clear();
        platform::Clock::advance(0);
    }

    void delayTimers(int milliseconds) override {
        ktest::setTimerLateness(milliseconds * platform::kTicksPerMillisecond);
    }

    bool setSampleRateElsewhere(std::uint32_t rate) override {
        auto connection = open();
        if (!connection) return false;
        auto r = call(*connection, IOCTL_AUDIO_SET_SAMPLE_RATE, bytesOf(rate), sizeof(LatencyInfoBlock));
        return r->done && r->status == 0;
    }

    tCounters counters() override {
        tCounters c;
        auto connection = open();
        if (!connection) return c;
        auto r = call(*connection, IOCTL_AUDIO_GET_STATUS, {}, sizeof(DriverStatusBlock));
        DriverStatusBlock s{};
        if (r->bytes >= sizeof s) std::memcpy(&s, r->output.data(), sizeof s);
        return {s.inputUSBErrors, s.outputUSBErrors, s.dataErrors, s.bufferUnderruns, s.state};
    }

private:
    Client* startClient() {
        auto connection = open();
        if (!connection) return nullptr;
        auto client = std::make_unique<Client>();
        if (!client->start(connection)) return nullptr;
        clients_.push_back(std::move(client));
        return clients_.back().get();
    }
    std::shared_ptr<platform::DeviceConnection> open() {
        std::uint32_t status = 0;
        for (auto& info : Kernel::transport().interfaces())
            if (info.classGuid.data1 == GUID_DEVINTERFACE_ZT1.Data1) return Kernel::transport().open(info.path, status);
        return nullptr;
    }

    bool loaded_ = false;
    std::unique_ptr<usbsim::Bus> bus_ = std::make_unique<usbsim::Bus>();
    std::map<int, std::shared_ptr<usbsim::Zentrel>> zentrels_;
    std::vector<std::unique_ptr<Client>> clients_;
    int next_ = 1;
};

}  // namespace

std::unique_ptr<ZentrelSide> ZentrelSide::load() {
    auto side = std::make_unique<InProcessZentrels>();
    EXPECT_TRUE(side->loaded()) << "the driver did not load";
    if (!side->loaded()) return nullptr;
    return side;
}

}  // namespace cpltest
