#pragma once
// Where the driver runs for a test, behind an interface without kernel types (the user-mode and
// kernel-mode headers do not meet in one source file): loaded into this process's kernel
// stand-in on a stepped clock, or in a zt-kernel child process on the real clock, reached through
// its socket. Either way a test plugs and unplugs simulated Zentrels by number.
#include "platform/DeviceTransport.h"

#include <memory>
#include <ostream>

namespace halbus2test {

enum class eDriverPlace { InProcess, HostProcess };

inline std::ostream& operator<<(std::ostream& out, eDriverPlace place) {
    return out << (place == eDriverPlace::InProcess ? "InProcess" : "HostProcess");
}

class DriverSide {
public:
    virtual ~DriverSide() = default;
    // The transport that serves the driver's interfaces; not in the process's list.
    virtual platform::DeviceTransport& transport() = 0;
    // Plugs a Zentrel in and returns its number; its arrival may still be on its way.
    virtual int attach() = 0;
    virtual void detach(int zentrel) = 0;

    // Null, with the failure recorded, when the driver could not be started there.
    static std::unique_ptr<DriverSide> inProcess();
    static std::unique_ptr<DriverSide> hostProcess();
};

}  // namespace halbus2test
