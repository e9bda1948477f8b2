#pragma once
// The driver with a kernel-streaming client of the test's making, user-mode audio clients that
// run in processes of their own, and requests sent with guard bytes around their buffers.
#include "Driver.h"
#include "SharedAudioBuffer.h"
#include "ZentrelFixture.h"

#include "platform/Waitable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <utility>

class EngineDevice : public QV::ZT1::Device {
public:
    // The kernel-streaming client's audio callback: takes every input frame and plays `signal`.
    std::atomic<ULONG> ksCalls{0};
    std::function<LONG(ULONG channel, std::uint64_t frame)> ksSignal;
    std::uint64_t ksProduced = 0;
    std::uint64_t ksHeard = 0;

    bool processKSClient(QV::DRV::AudioBuffer& in, QV::DRV::AudioBuffer& out, ULONG, ULONG frames) override {
        ++ksCalls;
        ksHeard += in.available();
        in.advanceRead(in.available());
        for (ULONG f = 0; f < frames; ++f, ++ksProduced, out.advanceWrite(1))
            for (ULONG c = 0; c < out.channels; ++c) out.channel[c][out.write] = ksSignal ? ksSignal(c, ksProduced) : 0;
        return true;
    }
    // Runs while the engine tells the device to start (its state word says Starting).
    std::function<void()> duringStart;
    NTSTATUS startAudioStreamingOnDevice(const QV::DRV::tStreamingSettings& s) override {
        if (auto hook = std::exchange(duringStart, nullptr)) hook();
        return QV::ZT1::Device::startAudioStreamingOnDevice(s);
    }
    // Runs while the engine tells the device to stop (its state word says Stopping), before
    // the pipes are halted.
    std::function<void()> duringStop;
    NTSTATUS stopAudioStreamingOnDevice() override {
        if (auto hook = std::exchange(duringStop, nullptr)) hook();
        return QV::ZT1::Device::stopAudioStreamingOnDevice();
    }
    bool hasAudioPipes() const { return audioIn.pipe && audioOut.pipe; }
    QV::DRV::tStreamingSettings& editSettings() { return settings; }
    void setCountersForTest(LONG in, LONG out, LONG data, LONG underruns) {
        InterlockedExchange(&inputUSBErrors, in);
        InterlockedExchange(&outputUSBErrors, out);
        InterlockedExchange(&dataErrors, data);
        InterlockedExchange(&bufferUnderruns, underruns);
    }
    void enterPanicForTest() {
        __atomic_store_n(&panic, UCHAR(1), __ATOMIC_RELAXED);
    }
};

class EngineDriver : public QV::ZT1::Driver {
public:
    QV::DRV::Device* createDevice() override { return QV::DRV::create<EngineDevice>(); }
};

inline NTSTATUS EngineDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    return QV::DRV::driverEntry(driverObject, registryPath,
                                [] { return static_cast<QV::DRV::Driver*>(QV::DRV::create<EngineDriver>()); });
}

// What came back from a request, and whether the bytes around the caller's buffers survived.
struct tReply {
    std::uint32_t status = 0;
    std::uint32_t bytes = 0;
    Bytes output;
    bool guardsIntact = true;
    bool done = false;
};

// Sends a request with 16 guard bytes before and after its input and output and waits (on the
// stepped clock) until it completes.
inline tReply guardedCall(platform::DeviceConnection& handle, std::uint32_t code, const Bytes& input,
                          std::uint32_t outputLength, int waitMs = 2000) {
    constexpr std::size_t kGuard = 16;
    Bytes in(kGuard + input.size() + kGuard, 0xA5), out(kGuard + outputLength + kGuard, 0x5A);
    if (!input.empty()) std::memcpy(in.data() + kGuard, input.data(), input.size());
    auto reply = std::make_shared<tReply>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    handle.control(code, in.data() + kGuard, std::uint32_t(input.size()), out.data() + kGuard, outputLength,
                   [reply, finished](std::uint32_t status, std::uint32_t bytes) {
                       reply->status = status;
                       reply->bytes = bytes;
                       finished->store(true, std::memory_order_release);
                   });
    for (int ms = 0; ms < waitMs && !finished->load(std::memory_order_acquire); ++ms)
        platform::Clock::advance(platform::kTicksPerMillisecond);
    reply->done = finished->load(std::memory_order_acquire);
    for (std::size_t i = 0; i < kGuard; ++i)
        if (in[i] != 0xA5 || in[kGuard + input.size() + i] != 0xA5 || out[i] != 0x5A || out[kGuard + outputLength + i] != 0x5A)
            reply->guardsIntact = false;
    if (!input.empty() && std::memcmp(in.data() + kGuard, input.data(), input.size()) != 0) reply->guardsIntact = false;
    reply->output.assign(out.begin() + kGuard, out.begin() + kGuard + reply->bytes);
    return *reply;
}

template <class Record>
Record recordOf(const Bytes& bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

// A user-mode audio client: a process of its own with its two events, one handle on the
// driver, and a shared buffer in its memory. Its requests are sent from its process.
class UserAudioClient {
public:
    UserAudioClient(std::shared_ptr<platform::DeviceConnection> handle, bool is32Bit = false)
        : process(is32Bit), handle_(std::move(handle)) {
        notificationEvent = process.createEvent(false, false);
        periodEvent = process.createEvent(false, false);
    }

    tReply request(std::uint32_t code, const Bytes& input = {}, std::uint32_t outputLength = 0) {
        platform::kernel::testing::UserProcess::Scope scope(process);
        return guardedCall(*handle_, code, input, outputLength);
    }

    Bytes registration() const { return registrationOf(notificationEvent, periodEvent); }
    Bytes registrationOf(std::uintptr_t notification, std::uintptr_t period) const {
        if (process.is32Bit())
            return bytesOf(ClientRegistrationBlock32{std::uint32_t(notification), std::uint32_t(period)});
        return bytesOf(ClientRegistrationBlock{notification, period});
    }
    std::uint32_t registerEvents() { return request(IOCTL_AUDIO_REGISTER_CLIENT, registration()).status; }

    // A buffer laid out for the given counts; the header as the driver expects it.
    QV::DRV::SharedAudioBuffer* allocateBuffer(ULONG frames, ULONG in, ULONG out) {
        size = ULONG(QV::DRV::SharedAudioBuffer::sizeFor(frames, in, out));
        buffer = static_cast<QV::DRV::SharedAudioBuffer*>(process.allocate(size));
        *buffer = {size, frames, in, out, (1u << in) - 1, 0, (1u << out) - 1, 0, 0, 0};
        mapping = {buffer, frames, in, out};
        return buffer;
    }
    Bytes mapRequest(ULONG bytes, const void* address) const {
        if (process.is32Bit())
            return bytesOf(SharedBufferRequestBlock32{bytes, std::uint32_t(reinterpret_cast<std::uintptr_t>(address))});
        return bytesOf(SharedBufferRequestBlock{bytes, reinterpret_cast<std::uint64_t>(address)});
    }
    std::uint32_t map() { return request(IOCTL_AUDIO_MAP_BUFFER, mapRequest(size, buffer)).status; }
    std::uint32_t readNotification() {
        tReply r = request(IOCTL_AUDIO_READ_NOTIFICATION, {}, 4);
        return r.bytes == 4 ? recordOf<std::uint32_t>(r.output) : 0xFFFFFFFF;
    }

    // Waits on the clock for the next period event; false when none came in time.
    bool waitPeriod(int timeoutMs) {
        auto event = process.event(periodEvent);
        return platform::waitForObjects({event.get()}, false, timeoutMs * platform::kTicksPerMillisecond) == 0;
    }
    bool notified() { return process.event(notificationEvent)->isSet(); }

    // One turn of the period protocol: every input period completed since the last turn is
    // handed to `onInput` in order, and for each the client writes its next output period
    // with `onOutput` and advances its counter.
    void serve(const std::function<void(const QV::DRV::tSharedBufferMapping&, ULONG period)>& onInput,
               const std::function<void(const QV::DRV::tSharedBufferMapping&, ULONG period)>& onOutput) {
        const ULONG completed = ULONG(__atomic_load_n(&buffer->inputPeriodCounter, __ATOMIC_ACQUIRE));
        // Periods completed beyond what the four slots hold are lost to a client this late.
        if (completed - lastInput > QV::DRV::SharedAudioBuffer::kPeriods) {
            ++overruns;
            lastInput = completed - 1;
        }
        for (; lastInput != completed; ++lastInput) {
            if (onInput) onInput(mapping, lastInput + 1);
            const ULONG next = ULONG(__atomic_load_n(&buffer->outputPeriodCounter, __ATOMIC_ACQUIRE)) + 1;
            if (onOutput) onOutput(mapping, next);
            __atomic_fetch_add(&buffer->outputPeriodCounter, 1, __ATOMIC_ACQ_REL);
            ++periodsServed;
        }
    }

    platform::kernel::testing::UserProcess process;
    std::uintptr_t notificationEvent = 0;
    std::uintptr_t periodEvent = 0;
    QV::DRV::SharedAudioBuffer* buffer = nullptr;
    QV::DRV::tSharedBufferMapping mapping{};
    ULONG size = 0;
    ULONG lastInput = 1;  // the counter's start value: no period completed yet
    ULONG periodsServed = 0;
    ULONG overruns = 0;

private:
    std::shared_ptr<platform::DeviceConnection> handle_;
};

class EngineTest : public DriverTest {
protected:
    DRIVER_INITIALIZE* driverEntry() override { return EngineDriverEntry; }

    // Devices leave the bus before it goes, so that no removal runs on a bus that is gone.
    void TearDown() override {
        handles.clear();
        for (auto& z : attached_) bus->detach(z);
        attached_.clear();
        settle();
        DriverTest::TearDown();
    }

    std::shared_ptr<usbsim::Zentrel> attachEngine(usbsim::Zentrel::tConfig config = zentrelConfig()) {
        auto z = attach(std::move(config));
        attached_.push_back(z);
        engine = dynamic_cast<EngineDevice*>(deviceObject(*z));
        return z;
    }

    // A registered client with its buffer mapped for the current settings.
    std::unique_ptr<UserAudioClient> mappedClient(bool is32Bit = false) {
        auto client = std::make_unique<UserAudioClient>(open(), is32Bit);
        EXPECT_EQ(client->registerEvents(), status(STATUS_SUCCESS));
        const auto& s = engine->streamingSettings();
        client->allocateBuffer(s.bufferFrames, s.inputChannels, s.outputChannels);
        EXPECT_EQ(client->map(), status(STATUS_SUCCESS));
        return client;
    }

    static std::int64_t pool() { return platform::kernel::testing::poolBytesInUse(QV::DRV::kPoolTag); }
    static std::int64_t mdlPool() { return platform::kernel::testing::poolBytesInUse(kMdlTag); }
    static constexpr std::uint32_t kMdlTag = 0x206c644d;  // "Mdl "

    EngineDevice* engine = nullptr;

private:
    std::vector<std::shared_ptr<usbsim::Zentrel>> attached_;
};
