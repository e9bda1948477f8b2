// Pool memory with tags, and failure injection for tests.
#include "Verifier.h"

#include "platform/kernel/testing.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

struct alignas(16) BlockHeader {
    std::uint64_t size;
    std::uint32_t tag;
    std::uint32_t magic;
};
constexpr std::uint32_t kMagic = 0x4c4f4f50;  // "POOL"

struct PoolState {
    std::mutex mutex;
    int skip = 0;
    int failures = 0;
    std::map<std::uint32_t, std::int64_t> bytesByTag;
};

PoolState& pool() {
    static PoolState p;
    return p;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag) {
    PoolState& p = pool();
    {
        std::lock_guard<std::mutex> g(p.mutex);
        if (p.failures > 0) {
            if (p.skip > 0)
                --p.skip;
            else {
                --p.failures;
                return nullptr;
            }
        }
        p.bytesByTag[tag] += static_cast<std::int64_t>(bytes);
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    header->size = bytes;
    header->tag = tag;
    header->magic = kMagic;
    return header + 1;
}

void ExFreePoolWithTag(PVOID block, ULONG tag) {
    if (!block) platform::kernel::DETAIL::verifierFault("ExFreePoolWithTag of a null block");
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->magic != kMagic) platform::kernel::DETAIL::verifierFault("ExFreePoolWithTag of a block not from the pool");
    if (header->tag != tag) platform::kernel::DETAIL::verifierFault("ExFreePoolWithTag with another tag than the allocation's");
    {
        PoolState& p = pool();
        std::lock_guard<std::mutex> g(p.mutex);
        p.bytesByTag[tag] -= static_cast<std::int64_t>(header->size);
    }
    header->magic = 0;
    std::free(header);
}

namespace platform::kernel::testing {

void failPoolAllocations(int skip, int count) {
    PoolState& p = pool();
    std::lock_guard<std::mutex> g(p.mutex);
    p.skip = skip;
    p.failures = count;
}

std::int64_t poolBytesInUse(std::uint32_t tag) {
    PoolState& p = pool();
    std::lock_guard<std::mutex> g(p.mutex);
    auto it = p.bytesByTag.find(tag);
    return it == p.bytesByTag.end() ? 0 : it->second;
}

}  // namespace platform::kernel::testing
