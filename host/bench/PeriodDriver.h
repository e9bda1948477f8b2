#pragma once
// For the benchmarks of a client's period event: a device transport whose one interface stands
// in for the audio engine. Its start request (tPeriodStart) references the client's event and
// locks the client's page as the driver does in the caller's context; then a thread of its own
// writes the time (CLOCK_MONOTONIC, ns) into the page and sets the event every period, at
// absolute deadlines, until the handle closes.
#include "platform/DeviceTransport.h"

#include <cstdint>

namespace hostbench {

constexpr std::uint32_t kPeriodStart = 0x222000;
constexpr const char16_t* kPeriodPath = u"\\\\?\\period#0";

#pragma pack(push, 1)
struct tPeriodStart {
    std::uint64_t event;
    std::uint64_t page;  // at least 16 bytes: the time of the last set, then the number of sets
    std::uint32_t periodUs;
};
#pragma pack(pop)

class PeriodTransport : public platform::DeviceTransport {
public:
    std::vector<platform::DeviceInterfaceInfo> interfaces() override;
    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& path, std::uint32_t& ntStatus) override;
    int addListener(Listener) override { return 1; }
    void removeListener(int) override {}
};

}  // namespace hostbench
