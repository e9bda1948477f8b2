#include "Files/ContainerSeam.h"

namespace QV::GP::DETAIL {

bool containerItemExists(const FilePath&) { return false; }

std::uint64_t containerItemSize(const FilePath&) { return 0; }

std::unique_ptr<IStorage> openContainerItem(const FilePath&, IStorage::eOpenMode, FileStorage::eLock, std::uint64_t&,
                                            std::uint64_t&) {
    return nullptr;
}

}  // namespace QV::GP::DETAIL
