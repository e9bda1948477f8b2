#pragma once
// A storage over a block of memory: borrowed (read-only, for module resources) or owned, and
// then writable and growing by a step or a factor. Positions and sizes stay below 4 GiB.
#include "QV/GP/IStorage.h"

namespace QV::GP {

class MemoryStorage : public IStorage {
public:
    MemoryStorage() = default;
    ~MemoryStorage() override;
    MemoryStorage(const MemoryStorage&) = delete;
    MemoryStorage& operator=(const MemoryStorage&) = delete;

    // Reads the bytes in place; they are never written.
    void setBuffer(const void* buffer, std::uint64_t size);
    // An owned, writable buffer of size zero bytes; growthStep 0 grows by the factor, and a fixed
    // buffer does not grow. False when it cannot be allocated.
    bool setOwnedBuffer(std::uint64_t size, bool fixedSize, std::uint64_t growthStep, float growthFactor);

    std::uint64_t read(void* buffer, std::uint64_t count) override;
    std::uint64_t write(const void* buffer, std::uint64_t count) override;
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, eSeekOrigin origin) override;

    // Makes room for count more bytes at the position; answers how many now fit.
    std::uint64_t grow(std::uint64_t count);

    const std::uint8_t* data() const { return buffer_; }
    std::uint64_t size() const { return size_; }

private:
    void release();
    void settle();

    bool owned_ = false;
    bool fixedSize_ = false;
    std::uint8_t* buffer_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t growthStep_ = 0;
    float growthFactor_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace QV::GP
