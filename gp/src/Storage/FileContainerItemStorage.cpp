#include "QV/GP/FileContainerItemStorage.h"

namespace QV::GP {

FileContainerItemStorage::~FileContainerItemStorage() { release(); }

void FileContainerItemStorage::release() {
    releaseWindow();
    container_.reset();
}

bool FileContainerItemStorage::open(const FilePath& path, eOpenMode mode, FileStorage::eLock lock) {
    release();
    auto container = std::make_unique<FileContainerStorage>(lock);
    if (!container->open(path, mode, FileContainerStorage::kNoLimit)) return false;
    const FileContainerParser* item = container->getInnermost();
    if (!item || item->getItem().dataLength == 0) return false;
    const std::uint64_t position = item->getItem().dataPosition;
    container->doSeek(static_cast<std::int64_t>(position), Begin);
    if (!container->isGood() || !setWindow(position, item->getItem().dataLength, container.get(), false)) return false;
    container_ = std::move(container);
    return true;
}

}  // namespace QV::GP
