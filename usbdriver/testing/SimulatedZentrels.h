#pragma once
// For tests and benchmarks: the driver loaded into this process's kernel stand-in, with
// simulated Zentrels on a virtual bus that a test plugs in and unplugs by number (1, 2, ...,
// serial numbers as zt-kernel gives them: ZT1-00042 for the first). It goes down in order: the
// Zentrels leave, Plug and Play settles, the driver unloads.
#include "platform/DeviceTransport.h"
#include "platform/kernel/Kernel.h"
#include "usbsim/usbsim.h"
#include "wdf.h"

#include <cstdint>
#include <map>
#include <memory>

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace zt1usbtest {

// Whether the helper steps the clock while the driver is loaded (and returns it to the real
// clock afterwards), or leaves the clock to its caller.
enum class eClock { AsItIs, SteppedWhileLoaded };

class SimulatedZentrels {
public:
    explicit SimulatedZentrels(DRIVER_INITIALIZE* entry = DriverEntry, eClock clock = eClock::AsItIs);
    ~SimulatedZentrels();
    SimulatedZentrels(const SimulatedZentrels&) = delete;
    SimulatedZentrels& operator=(const SimulatedZentrels&) = delete;

    bool loaded() const { return loaded_; }

    // A Zentrel of the given number: firmware release 0x18 and its serial number.
    static usbsim::Zentrel::tConfig config(int number);
    // Attaches the next Zentrel and returns its number. Plug and Play adds it when the clock
    // next moves (advance(0) on the stepped clock).
    int plug();
    // The same with a Zentrel of that description.
    int plug(const usbsim::Zentrel::tConfig& config);
    void unplug(int number);
    // Null when no Zentrel of that number is plugged in.
    std::shared_ptr<usbsim::Zentrel> zentrel(int number) const;
    usbsim::Bus& bus() { return *bus_; }
    // The driver's framework device of a plugged Zentrel, while it exists; else null.
    WDFDEVICE device(int number) const;

    // A handle on the first device interface of the driver; null when there is none.
    static std::shared_ptr<platform::DeviceConnection> open();

private:
    bool loaded_ = false;
    eClock clock_;
    std::unique_ptr<usbsim::Bus> bus_;
    std::map<int, std::shared_ptr<usbsim::Zentrel>> zentrels_;
    int next_ = 1;
};

}  // namespace zt1usbtest
