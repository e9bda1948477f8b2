#pragma once
// A stream over a file, or over one item inside a file container.
#include "QV/GP/FileContainerItemStorage.h"
#include "QV/GP/FileStorage.h"
#include "QV/GP/Stream.h"

namespace QV::GP {

template <class Base>
class FileStreamBase : public Base {
public:
    FileStreamBase() { Base::setStorage(&fileStorage_); }
    ~FileStreamBase() override {
        itemStorage_.release();
        fileStorage_.close();
    }

protected:
    FileStorage fileStorage_;
    FileContainerItemStorage itemStorage_;
};

class FileStream : public FileStreamBase<Stream> {
public:
    bool open(const FilePath& path, IStorage::eOpenMode mode, FileStorage::eLock lock);
};

}  // namespace QV::GP
