#pragma once
// Start and stop of the XML library wrapper: it starts and stops the XML parser library, which
// parses nothing here. A second start or a version mismatch is fatal.
#include <cstdint>

namespace QV::GP {
constexpr std::uint32_t kXmlVersion = 0x2000000;
constexpr std::uint32_t kXmlBuild = 0x70002;
}  // namespace QV::GP

// True, also when the parser library fails to start.
bool Init_XML(std::uint32_t version, std::uint32_t build);
void Deinit_XML();
