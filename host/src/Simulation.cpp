#include "Simulation.h"

#include "platform/Clock.h"
#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace platform::host {
namespace {

constexpr std::uint32_t kBadCommand = 1;

// Runs fn on the clock's thread, where the devices answer the bus, and waits for it: a fault
// switch never changes under a transfer in progress.
template <class F>
auto onBusThread(F fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    Clock::schedule(Clock::now(), [&task] { task(); });
    return result.get();
}

// Waits, a bounded time, while busy() holds.
template <class F>
void waitWhile(F busy) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (busy() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

const std::vector<std::string>& Simulation::faultNames() {
    static const std::vector<std::string> names = {"silent-commands", "late-replies", "stall-bulk-out",
                                                   "fail-bulk-out", "fail-firmware-writes", "control-never-answers",
                                                   "control-naks"};
    return names;
}

Simulation::Simulation(const tOptions& options) : bus_(std::make_unique<usbsim::Bus>()) {
    for (int i = 0; i < options.devices; ++i) {
        usbsim::Zentrel::tConfig config;
        config.vendorId = ZT1_USB_VENDOR_ID;
        config.productId = ZT1_USB_PRODUCT_ID;
        config.release = options.release;
        const std::string serial = "ZT1-" + std::to_string(42 + i + 100000).substr(1);
        config.serial.assign(serial.begin(), serial.end());
        auto device = std::make_shared<usbsim::Zentrel>(config);
        for (const auto& fault : options.faults) setFault(*device, fault);
        // A NAKed request keeps whatever sent it waiting, with nothing else to tell why.
        if (options.log)
            device->setNakObserver([log = options.log, number = i + 1](const platform::kernel::UsbSetupPacket& setup) {
                log("zt-kernel: device " + std::to_string(number) + " NAKs " + usbsim::controlRequestName(setup) +
                    "; the request waits until the device answers or is unplugged\n");
            });
        devices_.push_back(device);
        attached_.push_back(true);
        bus_->attach(device);
    }
}

Simulation::~Simulation() { detachAll(); }

// A control command returns once Plug and Play has finished with the device, so that what the
// caller does next meets a started device, or none.
void Simulation::plugIn(const std::shared_ptr<usbsim::Zentrel>& device) {
    bus_->attach(device);
    const kernel::DeviceId id = bus_->deviceId(*device);
    waitWhile([id] { return kernel::Kernel::deviceState(id) == kernel::Kernel::eDeviceState::Adding; });
}

void Simulation::unplug(const std::shared_ptr<usbsim::Zentrel>& device) {
    const kernel::DeviceId id = bus_->deviceId(*device);
    bus_->detach(device);
    waitWhile([id] { return kernel::Kernel::deviceState(id) != kernel::Kernel::eDeviceState::Removed; });
}

void Simulation::detachAll() {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (!attached_[i]) continue;
        attached_[i] = false;
        unplug(devices_[i]);
    }
}

bool Simulation::setFault(usbsim::Zentrel& device, const std::string& name) {
    auto& f = device.faults();
    if (name == "silent-commands")
        f.silentCodes = {0, 1, 9, 13, 16, 18, 20};
    else if (name == "late-replies")
        f.lateReply = 600 * kTicksPerMillisecond;
    else if (name == "stall-bulk-out")
        f.stallBulkOut = true;
    else if (name == "fail-bulk-out")
        f.failBulkOut = true;
    else if (name == "fail-firmware-writes")
        f.failFirmwareWrites = true;
    else if (name == "control-never-answers")
        f.controlNeverAnswers = true;
    else if (name == "control-naks")
        f.controlNaks = true;
    else
        return false;
    return true;
}

std::uint32_t Simulation::command(const std::string& text, std::string& answer) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) {
        answer = "no command";
        return kBadCommand;
    }
    return runCommand(words, answer);
}

std::uint32_t Simulation::runCommand(const std::vector<std::string>& words, std::string& answer) {
    const std::string& verb = words[0];
    const bool takesName = verb == "fault";
    const std::size_t numberAt = takesName ? 2 : 1;
    if (takesName && words.size() < 2) {
        answer = "fault needs a name";
        return kBadCommand;
    }
    std::size_t first = 0, last = devices_.size();
    if (words.size() > numberAt) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(words[numberAt].c_str(), &end, 10);
        if (*end || n < 1 || n > devices_.size()) {
            answer = "no device " + words[numberAt];
            return kBadCommand;
        }
        first = n - 1;
        last = n;
    }
    if (verb == "list") {
        for (std::size_t i = 0; i < devices_.size(); ++i)
            answer += std::to_string(i + 1) + (attached_[i] ? " plugged\n" : " unplugged\n");
        return 0;
    }
    for (std::size_t i = first; i < last; ++i) {
        auto device = devices_[i];
        if (verb == "unplug" || verb == "plug") {
            const bool plug = verb == "plug";
            if (attached_[i] == plug) continue;
            attached_[i] = plug;
            plug ? plugIn(device) : unplug(device);
        } else if (verb == "fault" || verb == "clear") {
            const bool known = onBusThread([&] {
                if (verb == "clear") {
                    device->faults() = {};
                    return true;
                }
                return setFault(*device, words[1]);
            });
            if (!known) {
                answer = "unknown fault " + words[1];
                return kBadCommand;
            }
        } else {
            answer = "unknown command " + verb;
            return kBadCommand;
        }
    }
    answer = "ok";
    return 0;
}

}  // namespace platform::host
