#pragma once
// The driver loaded into the kernel stand-in with a simulated Zentrel on the bus, the library
// started (its device-notification window on this thread), a stepped clock and the verifier on.
//
// The driver does not serve the audio engine's requests yet; until it does, the engine stand-in
// below answers them in front of the driver's device connection and passes every other request
// to the driver unchanged. It also records what the client sent.
#include "QV/GP/Init.h"

#include <windows.h>

#include "KernelSide.h"
#include "platform/Clock.h"
#include "platform/DeviceTransport.h"
#include "platform/testing.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace halbus2test {

using Bytes = std::vector<std::uint8_t>;

// What one request carried.
struct SentRequest {
    std::uint32_t code;
    Bytes input;
    std::uint32_t outputLength;
};

// Answers of the engine stand-in: status and output bytes by control code. A code without an
// answer goes to the driver.
struct Engine {
    std::mutex mutex;
    std::map<std::uint32_t, std::pair<std::uint32_t, Bytes>> answers;
    std::vector<SentRequest> sent;
    // Codes the stand-in completes this long after they were sent, whatever a cancel says: a
    // request the driver is already processing.
    std::map<std::uint32_t, platform::Ticks> late;

    template <class T>
    void answer(std::uint32_t code, const T& record, std::size_t size = sizeof(T)) {
        Bytes b(size);
        std::memcpy(b.data(), &record, std::min(size, sizeof(T)));
        std::lock_guard<std::mutex> g(mutex);
        answers[code] = {0, b};
    }
    void answerBytes(std::uint32_t code, Bytes bytes) {
        std::lock_guard<std::mutex> g(mutex);
        answers[code] = {0, std::move(bytes)};
    }
    void answerEmpty(std::uint32_t code, std::uint32_t status = 0) {
        std::lock_guard<std::mutex> g(mutex);
        answers[code] = {status, {}};
    }
    std::vector<SentRequest> sentWith(std::uint32_t code) {
        std::lock_guard<std::mutex> g(mutex);
        std::vector<SentRequest> list;
        for (auto& s : sent)
            if (s.code == code) list.push_back(s);
        return list;
    }
};

class EngineConnection : public platform::DeviceConnection {
public:
    EngineConnection(std::shared_ptr<platform::DeviceConnection> driver, Engine& engine)
        : driver_(std::move(driver)), engine_(engine) {}
    std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                          std::uint32_t outputLength, Completion done) override {
        std::pair<std::uint32_t, Bytes> answer;
        {
            std::lock_guard<std::mutex> g(engine_.mutex);
            const auto* in = static_cast<const std::uint8_t*>(input);
            engine_.sent.push_back({code, Bytes(in, in + inputLength), outputLength});
            auto lateIt = engine_.late.find(code);
            if (lateIt != engine_.late.end()) {
                platform::Clock::schedule(platform::Clock::now() + lateIt->second,
                                          [output, outputLength, done = std::move(done)] {
                                              const std::uint32_t n = std::min<std::uint32_t>(outputLength, 4);
                                              std::memcpy(output, "LATE", n);
                                              done(0, n);
                                          });
                return 0;
            }
            auto it = engine_.answers.find(code);
            if (it == engine_.answers.end())
                return driver_->control(code, input, inputLength, output, outputLength, std::move(done));
            answer = it->second;
        }
        const std::uint32_t n = std::min<std::uint32_t>(outputLength, static_cast<std::uint32_t>(answer.second.size()));
        if (n) std::memcpy(output, answer.second.data(), n);
        done(answer.first, n);
        return 0;
    }
    void cancel(std::uint64_t id) override { driver_->cancel(id); }
    void close() override { driver_->close(); }

private:
    std::shared_ptr<platform::DeviceConnection> driver_;
    Engine& engine_;
};

class EngineTransport : public platform::DeviceTransport {
public:
    explicit EngineTransport(Engine& engine) : engine_(engine) {}
    std::vector<platform::DeviceInterfaceInfo> interfaces() override { return kernel().interfaces(); }
    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& path, std::uint32_t& status) override {
        auto c = kernel().open(path, status);
        return c ? std::make_shared<EngineConnection>(c, engine_) : nullptr;
    }
    int addListener(Listener l) override { return kernel().addListener(std::move(l)); }
    void removeListener(int id) override { kernel().removeListener(id); }

private:
    static platform::DeviceTransport& kernel() { return kernel::transport(); }
    Engine& engine_;
};

// The replies of a Zentrel at 48000 Hz with the default buffer settings.
inline void answerAsAudioEngine(Engine& engine) {
    ChannelInfoBlock channels{2, 4, {}};
    engine.answer(IOCTL_AUDIO_GET_CHANNEL_INFO, channels);
    engine.answer(IOCTL_AUDIO_GET_LATENCY, LatencyInfoBlock{48000, 192, 200, 232});
    engine.answer(IOCTL_AUDIO_GET_BUFFER_SETTINGS, BufferSettingsBlock{5, 192, 1});
    engine.answer(IOCTL_AUDIO_GET_STATUS, DriverStatusBlock{0, 0, 0, 1, 2, 3, 4});
    engine.answerEmpty(IOCTL_AUDIO_SET_BUFFER_SETTINGS);
    engine.answerEmpty(IOCTL_AUDIO_RESET_COUNTERS);
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::testing::resetUser();
        kernel::loadDriver();
        platform::DeviceTransport::unregisterTransport(&kernel::transport());
        platform::DeviceTransport::registerTransport(&transport);
        ASSERT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild));
        bus = std::make_unique<kernel::Bus>();
    }

    void TearDown() override {
        beforeTeardown();
        bus.reset();
        pump();
        Deinit_GP();
        platform::DeviceTransport::unregisterTransport(&transport);
        kernel::unloadDriver();
        platform::testing::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    // Releases what the test holds before the device goes away.
    virtual void beforeTeardown() {}

    // Plug and Play work runs, and the device broadcasts it sends reach this thread's windows.
    static void pump() {
        for (int i = 0; i < 4; ++i) {
            platform::Clock::advance(0);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        }
    }

    int attach(std::uint16_t productId = ZT1_USB_PRODUCT_ID) {
        const int z = bus->attachZentrel(productId);
        pump();
        return z;
    }
    void detach(int z) {
        bus->detach(z);
        pump();
    }

    // The interface paths of the driver's class that are listed now.
    static std::vector<std::u16string> listedPaths() {
        std::vector<std::u16string> list;
        for (auto& info : kernel::transport().interfaces())
            if (std::memcmp(&info.classGuid, &GUID_DEVINTERFACE_ZT1, sizeof(GUID)) == 0) list.push_back(info.path);
        return list;
    }

    Engine engine;
    EngineTransport transport{engine};
    std::unique_ptr<kernel::Bus> bus;
};

}  // namespace halbus2test
