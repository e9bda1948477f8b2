#pragma once
// Every walk through a container's metadata or TOC blocks leaves the stream where it found it:
// the position is remembered (an unknown position counts as 0) and sought again from the
// beginning however the walk ends. A walk that ended Failed or Closed leaves the storage
// Failed.
#include "QV/GP/FileContainerStorage.h"

namespace QV::GP {

class FileContainerStorage::PositionKeeper {
public:
    explicit PositionKeeper(FileContainerStorage& storage) : storage_(storage) {
        const std::int64_t position = storage.doTell();
        position_ = position < 0 ? 0 : position;
    }
    ~PositionKeeper() {
        const bool failed = storage_.state_ == Failed || storage_.state_ == Closed;
        storage_.doSeek(position_, Begin);
        if (failed) storage_.state_ = Failed;
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    FileContainerStorage& storage_;
    std::int64_t position_;
};

}  // namespace QV::GP
