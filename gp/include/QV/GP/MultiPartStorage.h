#pragma once
// Several part storages shown as one: part 0 holds the first bytes of the logical sequence,
// part 1 the bytes after them, and so on. Reads and writes are split at part ends and seeks run
// across the parts. A derived class decides how a part is opened (openPart) and where a position
// lies (locate); parts are opened lazily, when a read, a write or a seek first needs them.
//
// Unlike the plain storages, read, write and doSeek work whenever a part can be selected,
// whatever the state; doTell depends on the current part.
#include "QV/GP/IStorage.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::GP {

template <class Part>
class MultiPartStorage : public IStorage {
public:
    static constexpr std::uint64_t kNoLimit = 0x7FFFFFFFFFFFFFFFull;

    MultiPartStorage() = default;
    ~MultiPartStorage() override { MultiPartStorage::closeAll(); }
    MultiPartStorage(const MultiPartStorage&) = delete;
    MultiPartStorage& operator=(const MultiPartStorage&) = delete;

    bool isOpen() const override { return !parts_.empty(); }
    std::uint64_t read(void* buffer, std::uint64_t count) override;
    std::uint64_t write(const void* buffer, std::uint64_t count) override;
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, eSeekOrigin origin) override;

    virtual bool openPart(std::int32_t index) = 0;
    virtual void closePart(std::int32_t index) {
        if (index >= 0 && index < partCount()) parts_[index].reset();
    }
    virtual void closeAll() {
        for (std::int32_t i = 0; i < partCount(); ++i) closePart(i);
        parts_.clear();
        current_ = -1;
        currentStart_ = 0;
        mode_ = NotOpen;
        state_ = Closed;
    }
    virtual void flush() {}
    virtual std::uint64_t getTotalSize() {
        std::uint64_t total = 0;
        for (std::int32_t i = 0; i < partCount(); ++i) total += getPartSize(i);
        flags_ &= ~kDirty;
        return total;
    }
    virtual std::uint64_t getSizeLimit() const { return sizeLimit_; }
    virtual void setSizeLimit(std::uint64_t limit) { sizeLimit_ = limit; }
    virtual std::uint64_t getMaxPartSize() const { return maxPartSize_; }
    virtual void setMaxPartSize(std::uint64_t size) { maxPartSize_ = size; }
    virtual std::uint64_t getAuxLimit() const { return auxLimit_; }
    virtual void setAuxLimit(std::uint64_t limit) { auxLimit_ = limit; }
    virtual bool locate(std::uint64_t position, std::int32_t& index, std::uint64_t& start) = 0;
    virtual std::uint64_t getPartCapacity(std::int32_t index) {
        return isWritable() ? maxPartSize_ : getPartSize(index);
    }
    virtual std::uint64_t getPartSize(std::int32_t index) {
        if (index < 0 || index >= partCount() || !parts_[index]) return 0;
        if (flags_ & kDirty) parts_[index]->flush();
        return parts_[index]->getSize();
    }
    virtual std::uint64_t getSizeBefore(std::int32_t count) {
        std::uint64_t sum = 0;
        for (std::int32_t i = 0; i < count; ++i) sum += getPartSize(i);
        return sum;
    }

    // Appends empty slots up to count (never removes any); closeFirst empties the list first.
    void setPartCount(std::int32_t count, bool closeFirst) {
        if (closeFirst) {
            for (std::int32_t i = 0; i < partCount(); ++i) closePart(i);
            parts_.clear();
        }
        if (count > partCount()) parts_.resize(static_cast<std::size_t>(count));
    }
    // Stores an opened part in its slot, growing the list; false when the slot is taken.
    bool addPart(std::int32_t index, std::unique_ptr<Part> part) {
        if (index < 0) return false;
        if (index >= partCount()) parts_.resize(static_cast<std::size_t>(index) + 1);
        if (parts_[index]) return false;
        parts_[index] = std::move(part);
        return true;
    }
    // Makes a part current, positioned at its first byte.
    bool selectPart(std::int32_t index);

    std::int32_t partCount() const { return static_cast<std::int32_t>(parts_.size()); }
    std::int32_t getCurrentPart() const { return current_; }
    Part* getPart(std::int32_t index) const {
        return index >= 0 && index < partCount() ? parts_[index].get() : nullptr;
    }

protected:
    static constexpr std::uint32_t kDirty = 1;

    // The storage follows its part after a seek.
    void followPart(Part& part) {
        if (!part.isGood())
            state_ = Failed;
        else if (!isGood())
            state_ = Open;
    }
    void makeCurrent(std::int32_t index) {
        current_ = index;
        currentStart_ = getSizeBefore(index);
        parts_[index]->doSeek(0, Begin);
    }
    // Whether a part beyond the list may be opened (and so created) now. Only writing creates
    // parts: a read or a seek past the last part ends there.
    bool mayAppendParts() const { return isWritable() && appending_; }

    // Sets the appending flag for one operation and restores it afterwards.
    class AppendingScope {
    public:
        AppendingScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
        ~AppendingScope() { flag_ = saved_; }
        AppendingScope(const AppendingScope&) = delete;
        AppendingScope& operator=(const AppendingScope&) = delete;

    private:
        bool& flag_;
        bool saved_;
    };

    std::vector<std::unique_ptr<Part>> parts_;
    std::uint64_t sizeLimit_ = kNoLimit;
    std::uint64_t auxLimit_ = kNoLimit;
    std::uint64_t maxPartSize_ = kNoLimit;
    std::int32_t current_ = -1;
    std::uint64_t currentStart_ = 0;
    std::uint32_t flags_ = 0;
    bool appending_ = false;  // set while a write runs
};

template <class Part>
bool MultiPartStorage<Part>::selectPart(std::int32_t index) {
    if (index >= 0 && index < partCount()) {
        current_ = 0;
        currentStart_ = 0;
        if (!parts_[index]) {
            if (!openPart(index) || !parts_[index]) {
                closePart(index);
                state_ = Failed;
                return false;
            }
            makeCurrent(index);
            return true;
        }
        makeCurrent(index);
        return parts_[index]->isGood();
    }
    if (index < 0 || !mayAppendParts()) return false;
    if (!openPart(index) || index >= partCount() || !parts_[index]) return false;
    makeCurrent(index);
    return true;
}

template <class Part>
std::int64_t MultiPartStorage<Part>::doTell() {
    if (current_ < 0 || current_ >= partCount()) {
        state_ = Failed;
        return -1;
    }
    if (!parts_[current_]) return 0;
    const std::int64_t inPart = parts_[current_]->doTell();
    if (inPart < 0) {
        state_ = Failed;
        return -1;
    }
    return static_cast<std::int64_t>(currentStart_) + inPart;
}

template <class Part>
std::uint64_t MultiPartStorage<Part>::read(void* buffer, std::uint64_t count) {
    AppendingScope appending(appending_, false);
    if (current_ == -1 && !selectPart(0)) {
        state_ = Failed;
        current_ = -1;
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (current_ >= 0 && current_ < partCount() && parts_[current_]) {
        Part& part = *parts_[current_];
        const std::int64_t at = part.doTell();
        const std::uint64_t position = at < 0 ? 0 : static_cast<std::uint64_t>(at);
        const std::uint64_t left = std::max(getPartSize(current_), position) - position;
        if (count <= left) {
            const std::uint64_t got = part.read(out, count);
            if (got < count) {
                state_ = Failed;
                return total + got;
            }
            if (count == left)
                state_ = AtEnd;
            else if (part.isGood())
                state_ = Open;
            return total + got;
        }
        const bool last = current_ == partCount() - 1;
        if (left > 0) {
            const std::uint64_t got = part.read(out, left);
            total += got;
            if (got < left) {
                state_ = Failed;
                return total;
            }
            out += got;
            count -= got;
        } else if (last) {
            state_ = AtEnd;
            return total;
        }
        // A read never opens a part beyond the list: on a writable storage that would create
        // an empty part file.
        if (last || !selectPart(current_ + 1)) {
            state_ = Failed;
            current_ = -1;
            return total;
        }
    }
    return total;
}

template <class Part>
std::uint64_t MultiPartStorage<Part>::write(const void* buffer, std::uint64_t count) {
    AppendingScope appending(appending_, true);
    if (current_ == -1 && !selectPart(0)) {
        current_ = -1;
        state_ = Failed;
        return 0;
    }
    if (count == 0) {
        state_ = Failed;
        return 0;
    }
    auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    // A write that stops early (a part refusing bytes, a part that cannot be made) still
    // reports the bytes it wrote.
    auto finish = [&](bool complete) {
        if (total > 0) flags_ |= kDirty;
        if (!complete) {
            state_ = Failed;
            return total;
        }
        if (total == 0) {
            state_ = Failed;
            return std::uint64_t(0);
        }
        state_ = Open;
        return total;
    };
    while (count > 0 && current_ >= 0) {
        if (current_ >= partCount() || !parts_[current_]) {
            const std::int32_t index = current_;
            const bool opened = openPart(index);
            if (!opened || index >= partCount() || !parts_[index]) {
                if (index < partCount()) closePart(index);
                current_ = -1;
                return finish(false);
            }
            makeCurrent(index);
        }
        Part& part = *parts_[current_];
        const std::int64_t at = part.doTell();
        const std::uint64_t position = at < 0 ? 0 : static_cast<std::uint64_t>(at);
        const std::uint64_t room = std::max(getPartCapacity(current_), position) - position;
        if (count <= room) {
            const std::uint64_t written = part.write(in, count);
            total += written;
            flags_ |= kDirty;
            if (written < count) state_ = Failed;
            return total;
        }
        if (room > 0) {
            const std::uint64_t written = part.write(in, room);
            total += written;
            if (written < room) return finish(false);
            flags_ |= kDirty;
            in += written;
            count -= written;
            continue;
        }
        if (!selectPart(current_ + 1)) {
            current_ = -1;
            return finish(false);
        }
    }
    return finish(true);
}

template <class Part>
void MultiPartStorage<Part>::doSeek(std::int64_t offset, eSeekOrigin origin) {
    AppendingScope appending(appending_, false);
    std::int64_t target;
    switch (origin) {
    case Begin: target = offset; break;
    case Current: {
        const std::int64_t now = doTell();
        target = offset + (now < 0 ? 0 : now);
        break;
    }
    case End: target = static_cast<std::int64_t>(getTotalSize()) - offset; break;
    default: return;
    }
    if (target < 0) {
        state_ = Failed;
        return;
    }
    if (target == 0) {
        if (!selectPart(0)) {
            current_ = -1;
            state_ = Failed;
            return;
        }
        parts_[0]->doSeek(0, Begin);
        followPart(*parts_[0]);
        return;
    }
    // A target beyond the last part fails: no part is appended for it (it would be empty, and
    // an empty part cannot hold the target).
    std::uint64_t sum = 0;
    for (std::int32_t i = 0; i < partCount(); ++i) {
        if (!parts_[i]) {
            if (!selectPart(i)) {
                current_ = -1;
                state_ = Failed;
                return;
            }
        } else {
            current_ = i;
        }
        currentStart_ = sum;
        const std::uint64_t size = getPartSize(i);
        sum += size;
        if (static_cast<std::uint64_t>(target) <= sum) {
            parts_[i]->doSeek(static_cast<std::int64_t>(static_cast<std::uint64_t>(target) - currentStart_), Begin);
            followPart(*parts_[i]);
            return;
        }
        if (size == 0) {
            state_ = Failed;
            return;
        }
    }
    current_ = -1;
    state_ = Failed;
}

}  // namespace QV::GP
