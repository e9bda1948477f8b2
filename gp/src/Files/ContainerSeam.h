#pragma once
// What files, folders and storages ask of the file container: whether the item a path's
// container sub-path names exists, its size, and a storage positioned at its data. Until the
// container format is read, no item exists.
#include "QV/GP/FilePath.h"
#include "QV/GP/FileStorage.h"

#include <cstdint>
#include <memory>

namespace QV::GP::DETAIL {

bool containerItemExists(const FilePath& path);
std::uint64_t containerItemSize(const FilePath& path);

// The container's storage over the file of the path, standing at the innermost item's data, with
// that item's position and length; null when the path names no item.
std::unique_ptr<IStorage> openContainerItem(const FilePath& path, IStorage::eOpenMode mode, FileStorage::eLock lock,
                                            std::uint64_t& position, std::uint64_t& length);

}  // namespace QV::GP::DETAIL
