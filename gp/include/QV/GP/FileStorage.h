#pragma once
// A storage over a file on disk, opened by its wide path through the C run time, optionally
// holding an exclusive lock on the whole file.
#include "QV/GP/FilePath.h"
#include "QV/GP/IStorage.h"

#include <cstdio>

namespace QV::GP {

class FileStorage : public IStorage {
public:
    enum eLock : std::int32_t { None = 0, ExclusiveOrFail = 1, ExclusiveWait = 2 };

    FileStorage() = default;
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    bool open(const FilePath& path, eOpenMode mode, eLock lock);
    void close();
    void flush();
    std::uint64_t getSize();
    const FilePath& getPath() const { return path_; }

    std::uint64_t read(void* buffer, std::uint64_t count) override;
    std::uint64_t write(const void* buffer, std::uint64_t count) override;
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, eSeekOrigin origin) override;

private:
    FilePath path_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool locked_ = false;
};

}  // namespace QV::GP
