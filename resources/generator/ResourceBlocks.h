#pragma once
// The binary resources that are not pictures: the program's version block and icon groups.
#include <cstdint>
#include <string>
#include <vector>

namespace skin {

using Bytes = std::vector<std::uint8_t>;

// A version block whose string table "000004b0" holds the given texts (FileVersion among them),
// with the fixed file information of a version "a.b.c".
Bytes makeVersionBlock(const std::string& version, const std::vector<std::pair<std::string, std::string>>& strings);

// An icon group naming its icons by resource id; each entry is the icon's size in pixels, its
// resource id and its data's length.
struct tIconEntry {
    std::uint32_t size;
    std::uint16_t id;
    std::uint32_t bytes;
};
Bytes makeIconGroup(const std::vector<tIconEntry>& icons);

}  // namespace skin
