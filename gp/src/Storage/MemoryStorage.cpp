#include "QV/GP/MemoryStorage.h"

#include <cstring>
#include <new>

namespace QV::GP {

namespace {
constexpr std::uint64_t sizeLimit = 0xFFFFFFFFull;  // positions keep 32 bits
constexpr std::uint64_t minimumGrowth = 16;          // what a factor grows an empty buffer to
}  // namespace

MemoryStorage::~MemoryStorage() { release(); }

void MemoryStorage::release() {
    if (owned_) delete[] buffer_;
    buffer_ = nullptr;
    owned_ = false;
}

void MemoryStorage::setBuffer(const void* buffer, std::uint64_t size) {
    release();
    buffer_ = static_cast<std::uint8_t*>(const_cast<void*>(buffer));
    size_ = size;
    fixedSize_ = false;
    growthStep_ = 0;
    growthFactor_ = 0;
    position_ = 0;
    mode_ = Read;
    state_ = Open;
}

bool MemoryStorage::setOwnedBuffer(std::uint64_t size, bool fixedSize, std::uint64_t growthStep, float growthFactor) {
    if (size > sizeLimit) return false;
    std::uint8_t* buffer = new (std::nothrow) std::uint8_t[size ? size : 1]();
    if (!buffer) return false;
    release();
    buffer_ = buffer;
    owned_ = true;
    size_ = size;
    fixedSize_ = fixedSize;
    growthStep_ = growthStep;
    growthFactor_ = growthFactor;
    position_ = 0;
    mode_ = ReadWrite;
    state_ = Open;
    return true;
}

void MemoryStorage::settle() {
    if (position_ == size_ && state_ != Failed && state_ != Closed) state_ = AtEnd;
}

std::uint64_t MemoryStorage::read(void* buffer, std::uint64_t count) {
    if (!isGood()) return 0;
    if (count > size_ - position_) {
        count = size_ - position_;
        state_ = Failed;
    }
    if (count) std::memcpy(buffer, buffer_ + position_, count);
    position_ += count;
    settle();
    return count;
}

std::uint64_t MemoryStorage::write(const void* buffer, std::uint64_t count) {
    if (!isGood()) return 0;
    // A storage without the write bit (a module's resource bytes) is never written.
    if (!isWritable()) {
        state_ = Failed;
        return 0;
    }
    if (count > size_ - position_) count = grow(count);
    if (count) std::memcpy(buffer_ + position_, buffer, count);
    position_ += count;
    settle();
    return count;
}

std::uint64_t MemoryStorage::grow(std::uint64_t count) {
    std::uint64_t fits = size_ - position_;
    if (!owned_ || fixedSize_) {
        state_ = Failed;
        return fits;
    }
    std::uint64_t needed = position_ + count;
    std::uint64_t newSize = size_;
    if (growthStep_) {
        newSize = (needed + growthStep_ - 1) / growthStep_ * growthStep_;
    } else {
        if (!(growthFactor_ > 0)) {
            state_ = Failed;
            return fits;
        }
        if (newSize == 0) newSize = minimumGrowth;
        while (newSize < needed && newSize <= sizeLimit) {
            auto step = static_cast<std::uint32_t>(static_cast<float>(newSize) * growthFactor_);
            if (step == 0) break;
            newSize += step;
        }
    }
    std::uint8_t* buffer = newSize < needed || newSize > sizeLimit ? nullptr : new (std::nothrow) std::uint8_t[newSize]();
    if (!buffer) {  // the old buffer and its size stay
        state_ = Failed;
        return fits;
    }
    if (position_) std::memcpy(buffer, buffer_, position_);
    delete[] buffer_;
    buffer_ = buffer;
    size_ = newSize;
    state_ = Open;
    return count;
}

std::int64_t MemoryStorage::doTell() { return state_ == Closed ? -1 : static_cast<std::int64_t>(position_); }

void MemoryStorage::doSeek(std::int64_t offset, eSeekOrigin origin) {
    if (origin == Current && !isGood()) return;
    std::int64_t target;
    switch (origin) {
    case Begin: target = offset; break;
    case Current: target = static_cast<std::int64_t>(position_) + offset; break;
    case End: target = static_cast<std::int64_t>(size_) + offset; break;
    default: target = static_cast<std::int64_t>(position_); break;
    }
    if (target < 0 || static_cast<std::uint64_t>(target) > size_) {
        state_ = Failed;
        return;
    }
    position_ = static_cast<std::uint32_t>(target);
    state_ = position_ == size_ ? AtEnd : Open;
}

}  // namespace QV::GP
