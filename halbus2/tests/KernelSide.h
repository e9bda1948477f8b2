#pragma once
// The kernel stand-in as the user-mode tests drive it, behind an interface without kernel
// types: the user-mode and kernel-mode headers do not meet in one source file.
#include "platform/DeviceTransport.h"

#include <cstdint>
#include <memory>

namespace halbus2test::kernel {

// Loads the driver; its device transport joins the list user mode searches.
void loadDriver();
void unloadDriver();
platform::DeviceTransport& transport();

// A virtual bus; each attached Zentrel is named by a number.
class Bus {
public:
    Bus();
    ~Bus();
    int attachZentrel(std::uint16_t productId);
    void detach(int zentrel);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace halbus2test::kernel
