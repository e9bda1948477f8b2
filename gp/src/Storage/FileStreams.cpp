#include "QV/GP/FileStream.h"
#include "QV/GP/ResourceStream.h"

namespace QV::GP {

bool ResourceStream::open(HMODULE module, int id, const char* type) {
    storage_.open(module, id, type);
    return storage_.isGood();
}

bool ResourceStream::open(HMODULE module, const char* name, const char* type) {
    storage_.open(module, name, type);
    return storage_.isGood();
}

bool FileStream::open(const FilePath& path, IStorage::eOpenMode mode, FileStorage::eLock lock) {
    setStorage(&fileStorage_);
    if (path.getKind() == FilePath::eKind::File && !path.getContainerPath().empty()) {
        // On failure the storage stays the unopened file storage, which a caller sees Closed.
        if (!itemStorage_.open(path, mode, lock)) return false;
        setStorage(&itemStorage_);
        return true;
    }
    return fileStorage_.open(path, mode, lock);
}

}  // namespace QV::GP
