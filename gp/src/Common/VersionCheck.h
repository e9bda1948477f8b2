#pragma once
// The version check of the library starts: the version must equal the expected one, then the
// low and the high half of the build; each mismatch is a fatal error at its own line.
#include <cstdint>

namespace QV::GP::DETAIL {

struct tVersionCheckLines {
    int version;
    int buildLow;
    int buildHigh;
};

void checkVersionPair(std::uint32_t version, std::uint32_t build, std::uint32_t expectedVersion,
                      std::uint32_t expectedBuild, const char* sourceFile, const tVersionCheckLines& lines);

}  // namespace QV::GP::DETAIL
