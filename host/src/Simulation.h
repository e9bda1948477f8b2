#pragma once
// The simulated Zentrels that zt-kernel puts on its virtual bus, and the control commands that
// unplug, replug and fault them while the host runs.
#include "usbsim/Zentrel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace usbsim {
class Bus;
}  // namespace usbsim

namespace host {

class Simulation {
public:
    static constexpr int kMaxDevices = 16;
    // A command's answer codes: done, not a command, acted but the driver did not follow.
    static constexpr std::uint32_t kDone = 0;
    static constexpr std::uint32_t kBadCommand = 1;
    static constexpr std::uint32_t kNotDone = 2;

    struct tOptions {
        int devices = 1;
        std::uint16_t release = 0x0018;  // an older release makes the driver download firmware
        std::vector<std::string> faults; // fault names set on every device before it attaches
        // With a value, every device plays its output slots back on its input slots of the same
        // number this many milliseconds later.
        std::optional<std::uint32_t> loopbackMs;
        std::function<void(const std::string&)> log;  // where the devices' own notes go
    };

    explicit Simulation(const tOptions& options);
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // "unplug [n]", "plug [n]", "fault <name> [n]", "clear [n]", "list" (n: device number from
    // 1; all devices when left out). Returns 0 on success, 1 for a command that is none, 2 when
    // the driver did not start a plugged device or finish a removal in time; answer says what
    // happened or why not.
    // A command is checked whole before it acts, whatever the number of devices.
    std::uint32_t command(const std::string& text, std::string& answer);
    // Why the command text is none (no words, an unknown command or fault, a word too many), or
    // empty: what `ctl` checks before it asks a host, and the host first of all. Whether the
    // devices it names are there is the host's to say.
    static std::string checkForm(const std::string& text);
    // Unplugs every device and waits until the driver is done with each (before it is unloaded).
    void detachAll();

    static const std::vector<std::string>& faultNames();
    // The fault names as a list for a message: "a, b, c".
    static std::string faultList();
    // Sets the named fault in faults; false, with nothing set, for a name that is none.
    static bool setFault(usbsim::Zentrel::tFaults& faults, const std::string& name);

private:
    std::uint32_t runCommand(const std::vector<std::string>& words, std::string& answer);
    // Why the command cannot run, or empty; first and last get the devices it names.
    std::string checkCommand(const std::vector<std::string>& words, std::size_t& first, std::size_t& last) const;
    // Each waits, a bounded time, for the driver to finish with the device (number n from 1);
    // what it did not do, or empty.
    std::string plugIn(const std::shared_ptr<usbsim::Zentrel>& device, std::size_t number);
    std::string unplug(const std::shared_ptr<usbsim::Zentrel>& device, std::size_t number);

    std::unique_ptr<usbsim::Bus> bus_;
    std::vector<std::shared_ptr<usbsim::Zentrel>> devices_;
    std::vector<bool> attached_;
};

}  // namespace host
