#include "QV/GP/RegularAllocator.h"

#include <algorithm>
#include <new>

namespace QV::GP {
namespace DETAIL {

// Seven pointer-sized words, followed by the slots. Each slot is one word and the item: the word
// links to the next free slot of the block while the slot is free, and points to the owning
// block while the item is in use.
struct RegularAllocatorBase::tBlock {
    tBlock* previous;
    tBlock* next;
    tBlock* nextFree;
    tBlock* previousFree;
    void** freeSlots;
    std::size_t inUse;
    std::size_t itemCount;
};
static_assert(sizeof(void*) * 7 == 56, "block header of seven words");

namespace {
constexpr std::size_t kAlignment = 32;
constexpr std::size_t kAlignmentAllowance = 24;
}  // namespace

bool RegularAllocatorBase::start(std::size_t itemSize, std::size_t firstBlockItems, std::size_t maxBlockItems,
                                 std::uint32_t flags) {
    if (initialised_) return true;
    itemSize_ = itemSize;
    slotSize_ = itemSize + sizeof(void*);
    blockHeaderSize_ = sizeof(tBlock);
    itemOffset_ = sizeof(void*);
    flags_ = flags;
    maxBlockItems_ = maxBlockItems;
    nextBlockItems_ = firstBlockItems;
    largestBlockItems_ = firstBlockItems;
    if (!addBlock()) return false;
    initialised_ = true;
    return true;
}

std::size_t RegularAllocatorBase::blockBytes(const tBlock* block) const {
    return block->itemCount * slotSize_ + blockHeaderSize_ + ((flags_ & eAligned32) ? kAlignmentAllowance : 0);
}

void RegularAllocatorBase::appendToFreeList(tBlock* block) {
    block->nextFree = nullptr;
    block->previousFree = freeTail_;
    (freeTail_ ? freeTail_->nextFree : freeHead_) = block;
    freeTail_ = block;
}

void RegularAllocatorBase::unlinkFromFreeList(tBlock* block) {
    (block->previousFree ? block->previousFree->nextFree : freeHead_) = block->nextFree;
    (block->nextFree ? block->nextFree->previousFree : freeTail_) = block->previousFree;
    block->nextFree = block->previousFree = nullptr;
}

void RegularAllocatorBase::unlinkFromBlockList(tBlock* block) {
    (block->previous ? block->previous->next : firstBlock_) = block->next;
    (block->next ? block->next->previous : lastBlock_) = block->previous;
}

void* RegularAllocatorBase::addBlock() {
    if ((flags_ & eSingleBlock) && firstBlock_) return nullptr;
    const std::size_t items = nextBlockItems_;
    if (items == 0) return nullptr;
    const std::size_t bytes =
        items * slotSize_ + blockHeaderSize_ + ((flags_ & eAligned32) ? kAlignmentAllowance : 0);
    void* memory = nullptr;
    try {
        memory = allocateBlock(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!memory) return nullptr;

    auto* block = static_cast<tBlock*>(memory);
    block->freeSlots = nullptr;
    block->inUse = 0;
    block->itemCount = items;
    totalBytes_ += bytes;
    block->next = nullptr;
    block->previous = lastBlock_;
    (lastBlock_ ? lastBlock_->next : firstBlock_) = block;
    lastBlock_ = block;
    appendToFreeList(block);

    // Each slot's word points to the slot before it; the free-slot head is the last slot, so a
    // fresh block hands out its slots from the last to the first.
    auto first = reinterpret_cast<std::uintptr_t>(block + 1);
    if (flags_ & eAligned32) first = (first + kAlignment - 1) & ~std::uintptr_t(kAlignment - 1);
    void** previous = nullptr;
    for (std::size_t i = 0; i < items; ++i) {
        auto** slot = reinterpret_cast<void**>(first + i * slotSize_);
        *slot = previous;
        previous = slot;
    }
    block->freeSlots = previous;

    largestBlockItems_ = std::max(largestBlockItems_, items);
    if (nextBlockItems_ >= largestBlockItems_) nextBlockItems_ = std::min(2 * nextBlockItems_, maxBlockItems_);
    return block;
}

void* RegularAllocatorBase::allocate() {
    if (!freeHead_ && !addBlock()) throw std::bad_alloc();
    tBlock* block = freeHead_;
    void** slot = block->freeSlots;
    block->freeSlots = static_cast<void**>(*slot);
    *slot = block;
    if (++block->inUse == block->itemCount) unlinkFromFreeList(block);
    return reinterpret_cast<char*>(slot) + itemOffset_;
}

void RegularAllocatorBase::free(void* item) {
    if (!item) return;
    auto** slot = reinterpret_cast<void**>(static_cast<char*>(item) - itemOffset_);
    auto* block = static_cast<tBlock*>(*slot);
    *slot = block->freeSlots;
    block->freeSlots = slot;
    if (block->inUse >= block->itemCount) appendToFreeList(block);
    if (--block->inUse > 0 || block == firstBlock_) return;
    totalBytes_ -= blockBytes(block);
    if (block->itemCount >= largestBlockItems_) nextBlockItems_ = largestBlockItems_;
    unlinkFromBlockList(block);
    unlinkFromFreeList(block);
    freeBlock(block);
}

void RegularAllocatorBase::releaseAll() {
    if (!initialised_) return;
    for (tBlock* block = firstBlock_; block;) {
        tBlock* next = block->next;
        freeBlock(block);
        block = next;
    }
    firstBlock_ = lastBlock_ = freeHead_ = freeTail_ = nullptr;
    totalBytes_ = 0;
    initialised_ = false;
}

std::size_t RegularAllocatorBase::blockCount() const {
    std::size_t count = 0;
    for (const tBlock* block = firstBlock_; block; block = block->next) ++count;
    return count;
}

}  // namespace DETAIL

namespace DA {

void* RegularAllocator::allocateBlock(std::size_t bytes) { return new char[bytes]; }

void RegularAllocator::freeBlock(void* block) { delete[] static_cast<char*>(block); }

}  // namespace DA
}  // namespace QV::GP
