// The kernel side of the screens' tests: kernel and user-mode headers do not meet in one file.
#include "ZentrelSide.h"

#include "SharedAudioBuffer.h"
#include "SimulatedZentrels.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace cpltest {
namespace {

using platform::kernel::Kernel;
namespace ktest = platform::kernel::testing;
using Bytes = std::vector<std::uint8_t>;

// Copies the record's raw bytes as the request input, so `Record` must be trivially copyable.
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
    // The stepped clock moves one millisecond at a time, for at most 2000 ms, until the request
    // completes. A result that never completed is still returned, and callers check `done`.
    for (int ms = 0; ms < 2000 && !result->done.load(std::memory_order_acquire); ++ms)
        platform::Clock::advance(platform::kTicksPerMillisecond);
    return result;
}

// A client whose process registers its events and maps its buffer; it stays silent, or answers
// every period the moment it completes (with silence).
struct Client {
    ktest::UserProcess process;
    std::shared_ptr<platform::DeviceConnection> handle;
    // Lives in the client process's memory from `allocate`; the client does not free it.
    QV::DRV::SharedAudioBuffer* buffer = nullptr;
    platform::TimerId timer{};
    LONG lastInput = 1;  // the counter's start value: no period completed yet

    ~Client() {
        // Cancelling the pending timer keeps `answerEveryPeriod`, which captures `this`, from
        // running after the client is gone.
        if (timer) platform::Clock::cancel(timer);
    }

    void answerEveryPeriod() {
        const LONG completed = __atomic_load_n(&buffer->inputPeriodCounter, __ATOMIC_ACQUIRE);
        // Adds as many output periods as input periods completed since the last look. For example,
        // with `lastInput` 1 and the input counter at 4, the output counter grows by 3 and
        // `lastInput` becomes 4.
        __atomic_fetch_add(&buffer->outputPeriodCounter, completed - lastInput, __ATOMIC_ACQ_REL);
        lastInput = completed;
        // Re-arms itself every quarter millisecond; `timer` always holds the latest id, so the
        // destructor cancels the one still pending.
        timer = platform::Clock::schedule(platform::Clock::now() + platform::kTicksPerMillisecond / 4,
                                          [this] { answerEveryPeriod(); });
    }

    bool start(std::shared_ptr<platform::DeviceConnection> connection) {
        handle = std::move(connection);
        // The events, the allocation and the requests below are made inside this scope of the
        // client's own process.
        ktest::UserProcess::Scope scope(process);
        const std::uintptr_t notification = process.createEvent(false, false);
        const std::uintptr_t period = process.createEvent(false, false);
        auto reg = call(*handle, IOCTL_AUDIO_REGISTER_CLIENT, bytesOf(ClientRegistrationBlock{notification, period}), 0);
        if (!reg->done || reg->status != 0) return false;
        auto latency = call(*handle, IOCTL_AUDIO_GET_LATENCY, {}, sizeof(LatencyInfoBlock));
        auto channels = call(*handle, IOCTL_AUDIO_GET_CHANNEL_INFO, {}, sizeof(ChannelInfoBlock));
        // The sizes are checked before the copies, so a short answer is never read as a whole
        // record.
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
    ~InProcessZentrels() override {
        // Lateness is reset first, so the clients end and any later test run with timers on time.
        ktest::setTimerLateness(0);
        clients_.clear();
    }
    bool loaded() const { return zentrels_.loaded(); }

    platform::DeviceTransport& transport() override { return Kernel::transport(); }

    int plug() override {
        const int number = zentrels_.plug();
        // Advancing by zero runs the work now due, so the device is started before its number is
        // returned.
        platform::Clock::advance(0);
        return number;
    }
    int plug(std::uint16_t release, const std::u16string& serial) override {
        // The first device's configuration, with only the release and serial replaced.
        usbsim::Zentrel::tConfig config = zt1usbtest::SimulatedZentrels::config(1);
        config.release = release;
        config.serial = serial;
        const int number = zentrels_.plug(config);
        platform::Clock::advance(0);
        return number;
    }
    void unplug(int zentrel) override {
        zentrels_.unplug(zentrel);
        platform::Clock::advance(0);
    }

    void loseInputPackets(int zentrel, int count) override {
        // An unknown device number is ignored; repeated calls add to the lost packets still
        // pending.
        if (auto z = zentrels_.zentrel(zentrel)) z->audio().faults().lostPackets += count;
    }

    bool startSilentClient() override { return startClient() != nullptr; }
    bool startAnsweringClient() override {
        Client* client = startClient();
        // The first answer runs at once and schedules the rest.
        if (client) client->answerEveryPeriod();
        return client != nullptr;
    }
    void stopClients() override {
        // Destroying the clients cancels their timers; advancing by zero lets the driver handle
        // their going away.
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
        // Without a connection, every counter and the state read as zero.
        if (!connection) return c;
        auto r = call(*connection, IOCTL_AUDIO_GET_STATUS, {}, sizeof(DriverStatusBlock));
        DriverStatusBlock s{};
        // The record starts zeroed, so an answer shorter than the record reports zeros rather than
        // stale bytes.
        if (r->bytes >= sizeof s) std::memcpy(&s, r->output.data(), sizeof s);
        return {s.inputUSBErrors, s.outputUSBErrors, s.dataErrors, s.bufferUnderruns, s.state};
    }

private:
    Client* startClient() {
        auto connection = open();
        if (!connection) return nullptr;
        auto client = std::make_unique<Client>();
        // A client that failed to start is destroyed here and never kept.
        if (!client->start(connection)) return nullptr;
        clients_.push_back(std::move(client));
        // The pointer stays valid while the client is in `clients_`, since each client is held by
        // its own `unique_ptr`.
        return clients_.back().get();
    }
    static std::shared_ptr<platform::DeviceConnection> open() { return zt1usbtest::SimulatedZentrels::open(); }

    zt1usbtest::SimulatedZentrels zentrels_;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace

std::unique_ptr<ZentrelSide> ZentrelSide::load() {
    auto side = std::make_unique<InProcessZentrels>();
    // A driver that did not load is recorded as a test failure here, and callers get null.
    EXPECT_TRUE(side->loaded()) << "the driver did not load";
    if (!side->loaded()) return nullptr;
    return side;
}

}  // namespace cpltest
