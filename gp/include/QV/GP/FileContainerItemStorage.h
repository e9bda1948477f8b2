#pragma once
// A window over one item of a file container: the path's container sub-path names the item.
#include "QV/GP/FileContainerStorage.h"
#include "QV/GP/FilePath.h"
#include "QV/GP/FileStorage.h"
#include "QV/GP/RangeLimitingStorage.h"

#include <memory>

namespace QV::GP {

class FileContainerItemStorage : public RangeLimitingStorage {
public:
    ~FileContainerItemStorage() override;

    bool open(const FilePath& path, eOpenMode mode, FileStorage::eLock lock);
    void release();

private:
    std::unique_ptr<FileContainerStorage> container_;  // the container's storage that the window looks into
};

}  // namespace QV::GP
