#pragma once
// The driver loaded with one Zentrel attached, behind an interface without kernel types.
#include "platform/Clock.h"
#include "platform/DeviceTransport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace halbus2bench {

class Rig {
public:
    Rig();
    ~Rig();
    platform::DeviceTransport& transport();
    static std::uint32_t driverVersionCode();
    std::u16string path;  // the Zentrel's interface path

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace halbus2bench
