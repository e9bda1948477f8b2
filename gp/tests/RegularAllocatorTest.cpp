#include "QV/GP/RegularAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using QV::GP::DA::RegularAllocator;
using QV::GP::DETAIL::RegularAllocatorBase;

namespace {

constexpr std::size_t kItemSize = 24;  // slots of 32 bytes
constexpr std::size_t kHeader = 7 * sizeof(void*);

// Records the item count of every block it adds; can be told to refuse memory.
class TestAllocator : public RegularAllocator {
public:
    std::vector<std::size_t> blockItems;
    bool refuse = false;

protected:
    void* allocateBlock(std::size_t bytes) override {
        if (refuse) return nullptr;
        const std::size_t allowance = bytes % slotSize() == (kHeader + 24) % slotSize() ? 24 : 0;
        blockItems.push_back((bytes - kHeader - allowance) / slotSize());
        return RegularAllocator::allocateBlock(bytes);
    }
};

std::vector<void*> allocateMany(RegularAllocatorBase& pool, std::size_t n) {
    std::vector<void*> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back(pool.allocate());
    return items;
}

}  // namespace

TEST(RegularAllocatorTest, BlocksDoubleUpToTheLimit) {
    TestAllocator pool;
    ASSERT_TRUE(pool.start(kItemSize, 40, 365, 0));
    auto items = allocateMany(pool, 40 + 80 + 160 + 320 + 365 + 1);
    EXPECT_EQ(pool.blockItems, (std::vector<std::size_t>{40, 80, 160, 320, 365, 365}));
    EXPECT_EQ(pool.totalBytes(), (40 + 80 + 160 + 320 + 365 + 365) * pool.slotSize() + 6 * kHeader);
    for (void* item : items) pool.free(item);
    EXPECT_EQ(pool.blockCount(), 1u);
    EXPECT_EQ(pool.totalBytes(), 40 * pool.slotSize() + kHeader);
    pool.releaseAll();
}

TEST(RegularAllocatorTest, LastItemOfALaterBlockGivesTheBlockBackButTheFirstStays) {
    TestAllocator pool;
    pool.start(kItemSize, 2, 100, 0);
    auto first = allocateMany(pool, 2);
    void* second = pool.allocate();
    EXPECT_EQ(pool.blockCount(), 2u);
    pool.free(second);
    EXPECT_EQ(pool.blockCount(), 1u);
    for (void* item : first) pool.free(item);
    EXPECT_EQ(pool.blockCount(), 1u);
    // Items come back out of the kept block, so no block is added.
    allocateMany(pool, 2);
    EXPECT_EQ(pool.blockItems.size(), 2u);
    pool.releaseAll();
    EXPECT_EQ(pool.blockCount(), 0u);
    EXPECT_FALSE(pool.initialised());
}

TEST(RegularAllocatorTest, ABlockOfTheLargestSizeGivenBackIsAddedAgainAtThatSize) {
    TestAllocator pool;
    pool.start(kItemSize, 2, 100, 0);
    auto items = allocateMany(pool, 2 + 4);
    EXPECT_EQ(pool.blockItems, (std::vector<std::size_t>{2, 4}));
    EXPECT_EQ(pool.nextBlockItems(), 8u);
    for (std::size_t i = 2; i < items.size(); ++i) pool.free(items[i]);
    EXPECT_EQ(pool.nextBlockItems(), 4u);
    allocateMany(pool, 1);
    EXPECT_EQ(pool.blockItems, (std::vector<std::size_t>{2, 4, 4}));
    pool.releaseAll();
}

TEST(RegularAllocatorTest, SingleBlockPoolAndExhaustedHeapRaiseBadAlloc) {
    TestAllocator single;
    single.start(kItemSize, 3, 100, RegularAllocatorBase::eSingleBlock);
    allocateMany(single, 3);
    EXPECT_THROW(single.allocate(), std::bad_alloc);
    single.releaseAll();

    TestAllocator starved;
    starved.start(kItemSize, 1, 100, 0);
    void* only = starved.allocate();
    starved.refuse = true;
    EXPECT_THROW(starved.allocate(), std::bad_alloc);
    starved.refuse = false;
    starved.free(only);  // still consistent
    EXPECT_EQ(starved.allocate(), only);
    starved.releaseAll();
}

TEST(RegularAllocatorTest, AlignedSlotsStartOn32ByteBoundaries) {
    TestAllocator pool;
    pool.start(kItemSize, 5, 100, RegularAllocatorBase::eAligned32);
    for (void* item : allocateMany(pool, 5 + 10)) {
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(item) - sizeof(void*)) % 32, 0u);
    }
    EXPECT_EQ(pool.totalBytes(), 15 * pool.slotSize() + 2 * (kHeader + 24));
    pool.releaseAll();
}

TEST(RegularAllocatorTest, FreshBlockHandsOutItsSlotsFromTheLast) {
    TestAllocator pool;
    pool.start(kItemSize, 3, 100, 0);
    auto items = allocateMany(pool, 3);
    EXPECT_EQ(static_cast<char*>(items[0]) - static_cast<char*>(items[1]), std::ptrdiff_t(pool.slotSize()));
    EXPECT_EQ(static_cast<char*>(items[1]) - static_cast<char*>(items[2]), std::ptrdiff_t(pool.slotSize()));
    pool.free(nullptr);
    pool.releaseAll();
}
