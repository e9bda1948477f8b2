#pragma once
// What the file and folder operations ask of the file container: whether the item a path's
// container sub-path names exists, and its size. Until the container is read, no item exists.
#include "QV/GP/FilePath.h"

#include <cstdint>

namespace QV::GP::DETAIL {

bool containerItemExists(const FilePath& path);
std::uint64_t containerItemSize(const FilePath& path);

}  // namespace QV::GP::DETAIL
