#pragma once
// Fixed-size pool allocator: takes memory from the heap in blocks of many items, hands items
// out from per-block free lists, grows by doubling the block size up to a limit, and gives a
// block back when its last item is freed (except the first block, which stays). Allocate and
// free are constant-time. A pool has no lock of its own: its owner serialises every call.
#include <cstddef>
#include <cstdint>

namespace QV::GP {
namespace DETAIL {

class ResourceTrackerBase {
public:
    virtual ~ResourceTrackerBase() = default;
};

class TUResourceTracker : public ResourceTrackerBase {};

class RegularAllocatorBase {
public:
    enum eFlags : std::uint32_t {
        eSingleBlock = 0x1,   // never adds a second block
        eAligned32 = 0x4,     // slots start on a 32-byte boundary
    };

    RegularAllocatorBase() = default;
    RegularAllocatorBase(const RegularAllocatorBase&) = delete;
    RegularAllocatorBase& operator=(const RegularAllocatorBase&) = delete;
    // Gives no blocks back: a pool's owner releases it with releaseAll.
    virtual ~RegularAllocatorBase() = default;

    // Start-up by the owner: sets the sizes and limits and adds the first block. A pool already
    // initialised is left alone. False when the first block cannot be added.
    bool start(std::size_t itemSize, std::size_t firstBlockItems, std::size_t maxBlockItems, std::uint32_t flags);

    // Null when the heap gives no memory, or with eSingleBlock once a block exists.
    void* addBlock();
    // Raises std::bad_alloc when no block can be added.
    void* allocate();
    // Null is ignored.
    void free(void* item);
    // Gives every block back and clears initialised.
    void releaseAll();

    bool initialised() const { return initialised_; }
    std::size_t itemSize() const { return itemSize_; }
    std::size_t slotSize() const { return slotSize_; }
    std::size_t nextBlockItems() const { return nextBlockItems_; }
    std::size_t largestBlockItems() const { return largestBlockItems_; }
    std::size_t totalBytes() const { return totalBytes_; }
    std::size_t blockCount() const;

protected:
    virtual void* allocateBlock(std::size_t bytes) = 0;
    virtual void freeBlock(void* block) = 0;

private:
    struct tBlock;

    std::size_t blockBytes(const tBlock* block) const;
    void appendToFreeList(tBlock* block);
    void unlinkFromFreeList(tBlock* block);
    void unlinkFromBlockList(tBlock* block);

    std::size_t itemSize_ = 0;
    std::size_t slotSize_ = 0;
    std::size_t nextBlockItems_ = 0;
    std::size_t largestBlockItems_ = 0;
    std::size_t maxBlockItems_ = 0;
    std::size_t totalBytes_ = 0;
    std::size_t blockHeaderSize_ = 0;
    std::size_t itemOffset_ = 0;
    std::uint32_t flags_ = 0;
    bool initialised_ = false;
    tBlock* firstBlock_ = nullptr;
    tBlock* lastBlock_ = nullptr;
    tBlock* freeHead_ = nullptr;
    tBlock* freeTail_ = nullptr;
};

// The allocator with its resource tracker.
class TURegularAllocatorWT : public RegularAllocatorBase {
protected:
    TUResourceTracker tracker_;
};

class TURegularAllocator : public TURegularAllocatorWT {};

}  // namespace DETAIL

namespace DA {

// The pool over the heap's array allocation.
class RegularAllocator : public DETAIL::TURegularAllocator {
protected:
    void* allocateBlock(std::size_t bytes) override;
    void freeBlock(void* block) override;
};

}  // namespace DA
}  // namespace QV::GP
