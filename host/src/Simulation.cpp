/*
 * Puts the configured number of simulated devices on a private bus and carries out the host's
 * control commands on them. A command is split into words and checked whole, first by formError
 * and then against the device count, before any device is touched. Plugging and unplugging then
 * wait, for a bounded time, on the kernel's state for the device's id. Faults are set or cleared
 * on the clock's thread. attached_ runs index for index with devices_, and both runCommand and
 * detachAll read and update it.
 */
#include "Simulation.h"

#include "platform/Clock.h"
#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "zt1usb.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace host {

namespace kernel = platform::kernel;
using platform::Clock;
using platform::kTicksPerMillisecond;
namespace {

// The messages of plugIn and unplug say "within 5 s", so they have to change with this bound.
constexpr auto kDriverBound = std::chrono::seconds(5);

// Runs fn on the clock's thread, where the devices answer the bus, and waits for it: a fault
// switch never changes under a transfer in progress.
template <class F>
auto onBusThread(F fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    // get() below blocks until the clock's thread has run the task, and an exception thrown by fn
    // is rethrown here.
    Clock::schedule(Clock::now(), [&task] { task(); });
    return result.get();
}

// Waits, a bounded time, while busy() holds; false when it still holds.
template <class F>
bool waitWhile(F busy) {
    const auto end = std::chrono::steady_clock::now() + kDriverBound;
    while (busy() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Tested once more after the loop, so a state the driver reaches right at the deadline still
    // counts as settled.
    return !busy();
}

}  // namespace

namespace {

// Every fault a device can be given, under the name the options and the control command take:
// the one list that is both told and set.
struct tFault {
    const char* name;
    void (*set)(usbsim::Zentrel::tFaults&);
};
// faultNames and setFault both read this table, so a fault added here can be named in options and
// in the fault command alike.
const tFault kFaults[] = {
    {"silent-commands", [](usbsim::Zentrel::tFaults& f) { f.silentCodes = {0, 1, 9, 13, 16, 18, 20}; }},
    {"late-replies", [](usbsim::Zentrel::tFaults& f) { f.lateReply = 600 * kTicksPerMillisecond; }},
    {"stall-bulk-out", [](usbsim::Zentrel::tFaults& f) { f.stallBulkOut = true; }},
    {"fail-bulk-out", [](usbsim::Zentrel::tFaults& f) { f.failBulkOut = true; }},
    {"fail-firmware-writes", [](usbsim::Zentrel::tFaults& f) { f.failFirmwareWrites = true; }},
    {"control-never-answers", [](usbsim::Zentrel::tFaults& f) { f.controlNeverAnswers = true; }},
    {"control-naks", [](usbsim::Zentrel::tFaults& f) { f.controlNaks = true; }},
};

}  // namespace

const std::vector<std::string>& Simulation::faultNames() {
    // Built once, on first use; the initialisation of a function-local static is thread-safe.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const tFault& fault : kFaults) all.push_back(fault.name);
        return all;
    }();
    return names;
}

bool Simulation::setFault(usbsim::Zentrel::tFaults& faults, const std::string& name) {
    const auto* fault = std::find_if(std::begin(kFaults), std::end(kFaults),
                                     [&](const tFault& f) { return name == f.name; });
    // An unknown name leaves faults untouched.
    if (fault == std::end(kFaults)) return false;
    fault->set(faults);
    return true;
}

Simulation::Simulation(const tOptions& options) : bus_(std::make_unique<usbsim::Bus>()) {
    for (int i = 0; i < options.devices; ++i) {
        usbsim::Zentrel::tConfig config;
        config.vendorId = ZT1_USB_VENDOR_ID;
        config.productId = ZT1_USB_PRODUCT_ID;
        config.release = options.release;
        // Five digits, zero-padded: for i = 0, 42 + 0 + 100000 = 100042, and dropping its first
        // digit gives "ZT1-00042"; i = 1 gives "ZT1-00043".
        const std::string serial = "ZT1-" + std::to_string(42 + i + 100000).substr(1);
        config.serial.assign(serial.begin(), serial.end());
        auto device = std::make_shared<usbsim::Zentrel>(config);
        // setFault's result is ignored here, so a name it does not know sets nothing on the
        // device.
        for (const auto& fault : options.faults) setFault(device->faults(), fault);
        if (options.loopbackMs) device->audio().setLoopbackMilliseconds(*options.loopbackMs);
        // A NAKed request keeps whatever sent it waiting until the device answers again, with nothing
        // else to tell why.
        if (options.log)
            device->setNakObserver([log = options.log, number = i + 1](const platform::kernel::UsbSetupPacket& setup) {
                log("zt-kernel: device " + std::to_string(number) + " NAKs " + usbsim::controlRequestName(setup) +
                    "; the request waits until the device answers or is unplugged\n");
            });
        devices_.push_back(device);
        attached_.push_back(true);
        // Attached only after its faults and loopback are set, so the bus never sees the device in
        // its default state.
        bus_->attach(device);
    }
}

Simulation::~Simulation() { detachAll(); }

// A control command returns once Plug and Play has finished with the device, so that what the
// caller does next meets a started device, or none; what the driver did not finish in time, or
// could not do, is the command's answer.
std::string Simulation::plugIn(const std::shared_ptr<usbsim::Zentrel>& device, std::size_t number) {
    bus_->attach(device);
    const kernel::DeviceId id = bus_->deviceId(*device);
    using State = kernel::Kernel::eDeviceState;
    // Only Adding counts as still busy; whatever state follows is judged below.
    const bool settled = waitWhile([id] { return kernel::Kernel::deviceState(id) == State::Adding; });
    const std::string name = "device " + std::to_string(number);
    if (!settled)
        return name + " is plugged in, but the driver has not started it within 5 s (it waits on the device; see the "
                      "log); it is served once it starts";
    if (kernel::Kernel::deviceState(id) != State::Started)
        return name + " is plugged in, but the driver could not start it (see the log)";
    return {};
}

std::string Simulation::unplug(const std::shared_ptr<usbsim::Zentrel>& device, std::size_t number) {
    // The id is read before the detach, and the wait then follows that id until the kernel reports
    // it Removed.
    const kernel::DeviceId id = bus_->deviceId(*device);
    bus_->detach(device);
    if (waitWhile([id] { return kernel::Kernel::deviceState(id) != kernel::Kernel::eDeviceState::Removed; })) return {};
    return "device " + std::to_string(number) +
           " is unplugged, but the driver has not finished its removal within 5 s (see the log)";
}

void Simulation::detachAll() {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (!attached_[i]) continue;
        // Cleared before the unplug, so a second call (main's, then the destructor's) skips
        // devices already detached.
        attached_[i] = false;
        unplug(devices_[i], i + 1);
    }
}

namespace {

// Each command, the words it takes and how it is written in a message.
struct tCommandForm {
    const char* verb;
    std::size_t mostWords;
    const char* form;
};
// mostWords counts the verb too, so "fault NAME n" allows 3 words and "list" allows 1.
constexpr tCommandForm kCommandForms[] = {
    {"unplug", 2, "unplug [n]"}, {"plug", 2, "plug [n]"},   {"clear", 2, "clear [n]"},
    {"fault", 3, "fault NAME [n]"}, {"list", 1, "list"},
};

std::string commandList() {
    std::string list;
    for (const tCommandForm& c : kCommandForms) list += (list.empty() ? "" : ", ") + std::string(c.form);
    return list;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    // Splits on any run of whitespace; empty or blank text gives no words, which formError reports
    // as "no command".
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string formError(const std::vector<std::string>& words) {
    if (words.empty()) return "no command; the commands are " + commandList();
    const std::string& verb = words[0];
    const auto* form = std::find_if(std::begin(kCommandForms), std::end(kCommandForms),
                                    [&](const tCommandForm& c) { return verb == c.verb; });
    if (form == std::end(kCommandForms)) return "unknown command \"" + verb + "\"; the commands are " + commandList();
    // The fault name is checked before the word count, so "fault" alone asks for a name instead of
    // counting words.
    const bool takesName = verb == "fault";
    const auto& faults = Simulation::faultNames();
    if (takesName && words.size() < 2) return "fault needs a name: " + Simulation::faultList();
    if (takesName && std::find(faults.begin(), faults.end(), words[1]) == faults.end())
        return "unknown fault \"" + words[1] + "\"; the faults are " + Simulation::faultList();
    // For example, "plug 1 2" has 3 words against a limit of 2, and the answer names "2" as one
    // word too many.
    if (words.size() > form->mostWords)
        return "\"" + words[form->mostWords] + "\" is one word too many; the command is " + form->form;
    return {};
}

}  // namespace

std::string Simulation::faultList() {
    std::string list;
    for (const std::string& name : faultNames()) list += (list.empty() ? "" : ", ") + name;
    return list;
}

std::string Simulation::checkForm(const std::string& text) { return formError(wordsOf(text)); }

std::string Simulation::checkCommand(const std::vector<std::string>& words, std::size_t& first,
                                     std::size_t& last) const {
    if (std::string wrong = formError(words); !wrong.empty()) return wrong;
    const bool takesName = words[0] == "fault";
    first = 0;
    last = devices_.size();
    // The device number comes after the fault name for fault, and straight after the verb for
    // every other command.
    const std::size_t numberAt = takesName ? 2 : 1;
    if (words.size() <= numberAt) return {};
    const std::string& number = words[numberAt];
    unsigned long n = 0;
    const char* end = number.data() + number.size();
    const auto parsed = std::from_chars(number.data(), end, n);
    // from_chars has to consume the whole word, so "1x", "-1", "+1" and "0" all fail, as does any
    // number above the device count.
    if (parsed.ec != std::errc() || parsed.ptr != end || n < 1 || n > devices_.size())
        return "no device \"" + number + "\"; " +
               (devices_.empty() ? std::string("the host has no devices")
                                 : "the devices are 1 to " + std::to_string(devices_.size()));
    // A half-open range: "plug 3" gives [2, 3), and no number gives every device, [0, size).
    first = n - 1;
    last = n;
    return {};
}

std::uint32_t Simulation::command(const std::string& text, std::string& answer) {
    return runCommand(wordsOf(text), answer);
}

std::uint32_t Simulation::runCommand(const std::vector<std::string>& words, std::string& answer) {
    std::size_t first = 0, last = 0;
    if (std::string wrong = checkCommand(words, first, last); !wrong.empty()) {
        answer = std::move(wrong);
        return kBadCommand;
    }
    const std::string& verb = words[0];
    if (verb == "list") {
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            // The serial number is how the panel's About names its device.
            const std::u16string& serial = devices_[i]->serial();
            // Each line reads like "1 ZT1-00042 plugged"; the space before the serial is dropped
            // when the serial is empty.
            answer += (i ? "\n" : "") + std::to_string(i + 1) + (serial.empty() ? "" : " ") +
                      std::string(serial.begin(), serial.end()) + (attached_[i] ? " plugged" : " unplugged");
        }
        if (devices_.empty()) answer = "no devices";
        return 0;
    }
    std::string undone;
    for (std::size_t i = first; i < last; ++i) {
        auto device = devices_[i];
        if (verb == "unplug" || verb == "plug") {
            const bool plug = verb == "plug";
            // A device already in the wanted state is skipped, so plugging a plugged device still
            // answers ok.
            if (attached_[i] == plug) continue;
            // Set before the wait, so a device whose driver misses the bound still counts as
            // plugged or unplugged in list and in detachAll.
            attached_[i] = plug;
            const std::string why = plug ? plugIn(device, i + 1) : unplug(device, i + 1);
            if (!why.empty()) undone += (undone.empty() ? "" : "\n") + why;
        } else {
            // Runs on the bus thread, so a device's faults change between transfers and never
            // during one.
            const bool done = onBusThread([&] {
                if (verb != "clear") return setFault(device->faults(), words[1]);
                device->faults() = {};
                return true;
            });
            if (!done) {
                answer = "unknown fault \"" + words[1] + "\"; the faults are " + faultList();
                // Devices earlier in the range keep the fault that was already set on them.
                return kBadCommand;
            }
        }
    }
    // Every device's shortfall is kept, one per line, and kNotDone is returned even though the
    // other devices in the range acted.
    if (!undone.empty()) {
        answer = std::move(undone);
        return kNotDone;
    }
    answer = "ok";
    return 0;
}

}  // namespace host
