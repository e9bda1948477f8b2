#pragma once
// The pages a process reserves and commits (VirtualAlloc's memory), each region backed by a
// memory file of its own, so that the kernel stand-in can lock and map the same pages, in this
// process or in the host of another, without a copy.
#include <cstddef>
#include <cstdint>

namespace platform {

class VirtualMemory {
public:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kGranularity = 65536;  // where a reservation begins

    enum class eProtect { NoAccess, ReadOnly, ReadWrite, ExecuteRead, ExecuteReadWrite };
    enum class eCommit { ReserveOnly, Commit };
    enum class eResult { Done, InvalidParameter, InvalidAddress, NoMemory };

    // A new region of whole pages; at (rounded down to the granularity) places it, or null
    // lets the system choose. Committed pages read as zero.
    static eResult reserve(void* at, std::size_t bytes, eProtect protect, eCommit commit, void** base);
    // Commits the pages that [at, at + bytes) touches, all inside one reserved region; base is
    // the first page.
    static eResult commit(void* at, std::size_t bytes, eProtect protect, void** base);
    // Gives back the pages [at, at + bytes) touches (bytes 0 from a region's base: all of it);
    // they read as zero when committed again.
    static eResult decommit(void* at, std::size_t bytes);
    // Releases a whole region, named by its base. Pages another mapping holds stay valid there.
    static eResult release(void* base);

    // The memory file behind a committed range: a descriptor of its own (the caller closes it)
    // and the offset of address in the file, whose size is sealed.
    struct tShare {
        int fd = -1;
        std::uint64_t offset = 0;
    };
    static bool share(std::uintptr_t address, std::size_t length, tShare& out);
};

}  // namespace platform
