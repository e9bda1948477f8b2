#include "Files/ContainerSeam.h"

namespace QV::GP::DETAIL {

bool containerItemExists(const FilePath&) { return false; }

std::uint64_t containerItemSize(const FilePath&) { return 0; }

}  // namespace QV::GP::DETAIL
