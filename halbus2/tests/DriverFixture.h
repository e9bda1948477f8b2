#pragma once
// The driver with simulated Zentrels that a test plugs in and out, the library started (its
// device-notification window on this thread) and the verifier on. Each fixture runs twice: with
// the driver in this process on a stepped clock, and with the driver in a zt-kernel child process
// on the real clock, reached through its socket; times that the stepped clock gives exactly are
// bounds on the real one.
//
// An engine stand-in sits in front of the driver's device connection: it answers the audio
// engine's requests a test gives answers for, passes every other request to the driver
// unchanged, and records what the client sent.
#include "QV/GP/Init.h"

#include <windows.h>

#include "KernelSide.h"
#include "platform/Clock.h"
#include "platform/DeviceTransport.h"
#include "platform/HostClient.h"
#include "platform/testing.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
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
    // Opens fail as on a host that stopped answering (its open goes unanswered).
    std::atomic<bool> opensUnanswered{false};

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

// The driver's transport seen through the engine stand-in. Each listener's call for an
// interface of the driver's class is counted once it has returned, so a test can wait until a
// change has reached every listener (the library's windows included).
class EngineTransport : public platform::DeviceTransport {
public:
    EngineTransport(Engine& engine, platform::DeviceTransport& driver) : engine_(engine), driver_(driver) {}
    std::vector<platform::DeviceInterfaceInfo> interfaces() override { return driver_.interfaces(); }
    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& path, std::uint32_t& status) override {
        if (engine_.opensUnanswered) {
            status = 0xC000009D;  // STATUS_DEVICE_NOT_CONNECTED
            return nullptr;
        }
        auto c = driver_.open(path, status);
        return c ? std::make_shared<EngineConnection>(c, engine_) : nullptr;
    }
    int addListener(Listener l) override {
        ++listeners_;
        return driver_.addListener([this, l = std::move(l)](const platform::DeviceInterfaceInfo& info, bool arrived) {
            l(info, arrived);
            if (std::memcmp(&info.classGuid, &GUID_DEVINTERFACE_ZT1, sizeof(GUID)) == 0) ++delivered_;
        });
    }
    void removeListener(int id) override {
        --listeners_;
        driver_.removeListener(id);
    }
    // Calls that one more change of the driver's class brings, counted as deliveredCalls() does.
    int listenerCount() const { return listeners_; }
    int deliveredCalls() const { return delivered_; }

private:
    Engine& engine_;
    platform::DeviceTransport& driver_;
    std::atomic<int> listeners_{0};
    std::atomic<int> delivered_{0};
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

class DriverTest : public ::testing::TestWithParam<eDriverPlace> {
protected:
    void SetUp() override {
        platform::Clock::setMode(stepped() ? platform::ClockMode::Stepped : platform::ClockMode::Real);
        platform::testing::resetUser();
        // The tests choose their transport; a host found under the platform root joins no list.
        platform::HostClient::disableAutoStart();
        side = stepped() ? DriverSide::inProcess() : DriverSide::hostProcess();
        ASSERT_TRUE(side);
        transport = std::make_unique<EngineTransport>(engine, side->transport());
        platform::DeviceTransport::registerTransport(transport.get());
        ASSERT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild));
    }

    void TearDown() override {
        beforeTeardown();
        if (side) {
            // Every device leaves while this thread still serves the library's windows.
            while (!attached.empty()) detach(*attached.begin());
        }
        Deinit_GP();
        if (transport) platform::DeviceTransport::unregisterTransport(transport.get());
        transport.reset();
        side.reset();
        platform::testing::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    // Releases what the test holds before the devices go away.
    virtual void beforeTeardown() {}

    // Where the driver runs: the suite's parameter.
    eDriverPlace place() const { return GetParam(); }
    bool stepped() const { return place() == eDriverPlace::InProcess; }

    // Plugs a Zentrel in and returns once its arrival has reached the library.
    int attach() {
        const int expected = transport->deliveredCalls() + transport->listenerCount();
        const int z = side->attach();
        attached.insert(z);
        settle(expected);
        return z;
    }
    void detach(int z) {
        if (!attached.erase(z)) return;
        const int expected = transport->deliveredCalls() + transport->listenerCount();
        side->detach(z);
        settle(expected);
    }

    // Time passes: the stepped clock is advanced, the real one waited for.
    void elapse(platform::Ticks delta) {
        if (stepped())
            platform::Clock::advance(delta);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(delta / 10));
    }
    // What took `expected` on the stepped clock takes at least that on the real one, and not
    // much longer.
    void expectElapsed(platform::Ticks start, platform::Ticks expected) {
        const platform::Ticks took = platform::Clock::now() - start;
        if (stepped()) {
            EXPECT_EQ(took, expected);
        } else {
            EXPECT_GE(took, expected);
            EXPECT_LT(took, expected + 450 * platform::kTicksPerMillisecond);
        }
    }

    // Pending messages reach this thread's windows; on the stepped clock the Plug and Play work
    // runs first.
    static void pumpMessages() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }

    // The interface paths of the driver's class that are listed now.
    std::vector<std::u16string> listedPaths() {
        std::vector<std::u16string> list;
        for (auto& info : side->transport().interfaces())
            if (std::memcmp(&info.classGuid, &GUID_DEVINTERFACE_ZT1, sizeof(GUID)) == 0) list.push_back(info.path);
        return list;
    }

    Engine engine;
    std::unique_ptr<DriverSide> side;
    std::unique_ptr<EngineTransport> transport;
    std::set<int> attached;

private:
    // Waits until the listeners have been called `expected` times in all: on the real clock the
    // change comes from the host's session thread, whose sends this thread serves meanwhile.
    void settle(int expected) {
        if (stepped()) {
            for (int i = 0; i < 4; ++i) {
                platform::Clock::advance(0);
                pumpMessages();
            }
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (transport->deliveredCalls() < expected && std::chrono::steady_clock::now() < end) {
            pumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pumpMessages();
        EXPECT_GE(transport->deliveredCalls(), expected) << "a device change did not reach every listener";
    }
};

// The fixture's tests run with the driver in this process and in a zt-kernel child process.
#define ZT_TEST_DRIVER_PLACES(Fixture)                                                                             \
    INSTANTIATE_TEST_SUITE_P(, Fixture,                                                                           \
                             ::testing::Values(halbus2test::eDriverPlace::InProcess,                              \
                                               halbus2test::eDriverPlace::HostProcess),                          \
                             ::testing::PrintToStringParamName())

}  // namespace halbus2test
