#include <windows.h>

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GlobalMemoryTest, AFixedBlockIsItsOwnPointerAndKnowsItsSize) {
    const std::size_t before = platform::testing::liveGlobalBlocks();
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 24);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(platform::testing::liveGlobalBlocks(), before + 1);
    EXPECT_EQ(GlobalSize(memory), 24u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(memory));
    EXPECT_EQ(bytes, memory);
    EXPECT_EQ(bytes[23], 0);
    SetLastError(5);
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR)) << "unlocked, not failed";
    EXPECT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(platform::testing::liveGlobalBlocks(), before);
}

TEST(GlobalMemoryTest, ForeignPointersAndFreedBlocksAreRefused) {
    int notABlock = 0;
    EXPECT_EQ(GlobalFree(&notABlock), &notABlock);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_EQ(GlobalFree(memory), nullptr);
    EXPECT_EQ(GlobalFree(memory), memory) << "a second free is refused";
    EXPECT_EQ(GlobalSize(memory), 0u);
    EXPECT_EQ(GlobalLock(memory), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 4), nullptr) << "only fixed blocks exist";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GlobalMemoryTest, LocalBlocksAreGlobalBlocks) {
    const std::size_t before = platform::testing::liveGlobalBlocks();
    HLOCAL memory = LocalAlloc(LPTR, 8);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(memory)[7], 0);
    EXPECT_EQ(GlobalSize(memory), 8u);
    EXPECT_EQ(LocalFree(memory), nullptr);
    EXPECT_EQ(LocalFree(memory), memory) << "a second free is refused";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(platform::testing::liveGlobalBlocks(), before);
}

TEST(GlobalMemoryTest, InjectedFailuresHitTheNextAllocations) {
    platform::testing::failGlobalAllocs(1);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_NE(memory, nullptr) << "only one was to fail";
    GlobalFree(memory);
}
