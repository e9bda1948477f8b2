// What a device sends, read by every reader of the library: string descriptors, event batches,
// packet batches and interface paths.
#include "QV/Halbus2/DeviceData.h"
#include "QV/Halbus2/USBDeviceInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace QV::Halbus2;
    QV::GP::String text;
    DETAIL::parseStringDescriptor(data, size, text);
    std::size_t total = 0;
    DETAIL::forEachEventRecord(data, size, [&](const std::uint8_t* e, std::size_t n, std::int64_t) {
        for (std::size_t i = 0; i < n; ++i) total += e[i];
    });
    DETAIL::walkPackets(
        data, size, [&](const std::uint8_t* p, std::size_t n) { total += p[n - 1]; },
        [&](const std::uint8_t* p, std::size_t n) {
            if (n) total += p[n - 1];
        });
    QV::GP::String path(reinterpret_cast<const char16_t*>(data), size / 2);
    USBDeviceInfo info;
    parsePathIdentity(path, info);
    return total == 0xFFFFFFFF ? 1 : 0;
}
