#include "QV/GP/FileContainerItemStorage.h"

#include "Files/ContainerSeam.h"

namespace QV::GP {

FileContainerItemStorage::~FileContainerItemStorage() { release(); }

void FileContainerItemStorage::release() {
    releaseWindow();
    container_.reset();
}

bool FileContainerItemStorage::open(const FilePath& path, eOpenMode mode, FileStorage::eLock lock) {
    release();
    std::uint64_t position = 0, length = 0;
    std::unique_ptr<IStorage> container = DETAIL::openContainerItem(path, mode, lock, position, length);
    if (!container || length == 0) return false;
    container->doSeek(static_cast<std::int64_t>(position), Begin);
    if (!container->isGood() || !setWindow(position, length, container.get(), false)) return false;
    container_ = std::move(container);
    return true;
}

}  // namespace QV::GP
