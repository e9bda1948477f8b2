#include <windows.h>

#include "platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

TEST(VirtualMemoryTest, ReservedPagesAreCommittedByPageAndReadZeroAfterADecommit) {
    auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 3 * 4096 + 10, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(addressOf(base) % 65536, 0u) << "a region begins at the allocation granularity";
    // Committing from inside a page starts at that page.
    auto* second = static_cast<unsigned char*>(VirtualAlloc(base + 4096 + 100, 10, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_EQ(second, base + 4096);
    EXPECT_EQ(second[0], 0);
    std::memset(second, 0x5A, 4096);
    ASSERT_TRUE(VirtualFree(second, 4096, MEM_DECOMMIT));
    ASSERT_EQ(VirtualAlloc(second, 4096, MEM_COMMIT, PAGE_READWRITE), second);
    EXPECT_EQ(second[17], 0) << "a page committed again is fresh";
    // The last, partial page belongs to the region.
    EXPECT_EQ(VirtualAlloc(base + 3 * 4096, 10, MEM_COMMIT, PAGE_READWRITE), base + 3 * 4096);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemoryTest, RefusalsSetTheErrorsWin32Documents) {
    void* region = VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(region, nullptr) << "a commit without an address reserves too";
    auto* bytes = static_cast<unsigned char*>(region);
    int stack = 0;
    struct Alloc {
        const char* what;
        void* at;
        SIZE_T size;
        DWORD type, protect, error;
    };
    const Alloc allocs[] = {
        {"size 0", nullptr, 0, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"no kind", nullptr, 4096, 0, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"unknown flag", nullptr, 4096, MEM_COMMIT | 0x10, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"unknown protection", nullptr, 4096, MEM_COMMIT, 0x3, ERROR_INVALID_PARAMETER},
        {"commit outside any region", &stack, 4, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},
        {"commit beyond the region", bytes + 4096, 8192, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_ADDRESS},
        {"reserve where a region is", region, 4096, MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_ADDRESS},
    };
    for (const Alloc& a : allocs) {
        SCOPED_TRACE(a.what);
        SetLastError(0);
        EXPECT_EQ(VirtualAlloc(a.at, a.size, a.type, a.protect), nullptr);
        EXPECT_EQ(GetLastError(), a.error);
    }
    struct Free {
        const char* what;
        void* at;
        SIZE_T size;
        DWORD type, error;
    };
    const Free frees[] = {
        {"release with a size", region, 8192, MEM_RELEASE, ERROR_INVALID_PARAMETER},
        {"release inside the region", bytes + 4096, 0, MEM_RELEASE, ERROR_INVALID_ADDRESS},
        {"release of foreign memory", &stack, 0, MEM_RELEASE, ERROR_INVALID_ADDRESS},
        {"both kinds", region, 0, MEM_RELEASE | MEM_DECOMMIT, ERROR_INVALID_PARAMETER},
        {"decommit of foreign memory", &stack, 4, MEM_DECOMMIT, ERROR_INVALID_ADDRESS},
    };
    for (const Free& f : frees) {
        SCOPED_TRACE(f.what);
        SetLastError(0);
        EXPECT_FALSE(VirtualFree(f.at, f.size, f.type));
        EXPECT_EQ(GetLastError(), f.error);
    }
    EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
    SetLastError(0);
    EXPECT_FALSE(VirtualFree(region, 0, MEM_RELEASE)) << "released once only";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

// What the kernel stand-in maps for a driver is the same memory, and stays valid after the
// region is released.
TEST(VirtualMemoryTest, ACommittedRangeSharesTheSamePagesAndOnlyCommittedOnes) {
    auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(VirtualAlloc(base, 2 * 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    platform::VirtualMemory::tShare share;
    EXPECT_FALSE(platform::VirtualMemory::share(addressOf(base) + 4096, 2 * 4096, share)) << "the third page is reserved only";
    int stack = 0;
    EXPECT_FALSE(platform::VirtualMemory::share(addressOf(&stack), sizeof stack, share));
    ASSERT_TRUE(platform::VirtualMemory::share(addressOf(base) + 100, 5000, share));
    EXPECT_EQ(share.offset, 100u);
    void* other = mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_SHARED, share.fd, 0);
    close(share.fd);
    ASSERT_NE(other, MAP_FAILED);
    auto* view = static_cast<unsigned char*>(other);
    base[100] = 0x42;
    EXPECT_EQ(view[100], 0x42);
    view[5000] = 0x24;
    EXPECT_EQ(base[5000], 0x24);
    ASSERT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    view[0] = 1;  // still mapped here
    munmap(other, 2 * 4096);
}
