#include "platform/VirtualMemory.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

struct Region {
    std::size_t bytes = 0;
    int fd = -1;
    std::vector<bool> committed;  // one per page
};

struct Regions {
    std::mutex mutex;
    std::map<std::uintptr_t, Region> byBase;

    // The region holding [address, address + length), or end().
    std::map<std::uintptr_t, Region>::iterator holding(std::uintptr_t address, std::size_t length) {
        auto it = byBase.upper_bound(address);
        if (it == byBase.begin()) return byBase.end();
        --it;
        const std::size_t into = address - it->first;
        if (into >= it->second.bytes || length > it->second.bytes - into) return byBase.end();
        return it;
    }
};

Regions& regions() {
    static Regions* r = new Regions;  // pages outlive every static destructor that may use them
    return *r;
}

int protection(VirtualMemory::eProtect p) {
    switch (p) {
    case VirtualMemory::eProtect::NoAccess: return PROT_NONE;
    case VirtualMemory::eProtect::ReadOnly: return PROT_READ;
    case VirtualMemory::eProtect::ReadWrite: return PROT_READ | PROT_WRITE;
    case VirtualMemory::eProtect::ExecuteRead: return PROT_READ | PROT_EXEC;
    case VirtualMemory::eProtect::ExecuteReadWrite: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}

std::uintptr_t pageDown(std::uintptr_t a) { return a & ~(VirtualMemory::kPageSize - 1); }
std::uintptr_t pageUp(std::uintptr_t a) { return pageDown(a + VirtualMemory::kPageSize - 1); }

// Maps the whole file at an address of the granularity: a larger anonymous reservation is made
// first and trimmed around it.
void* mapAligned(int fd, std::size_t bytes) {
    const std::size_t span = bytes + VirtualMemory::kGranularity;
    void* area = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + VirtualMemory::kGranularity - 1) & ~(VirtualMemory::kGranularity - 1);
    void* mapped = ::mmap(reinterpret_cast<void*>(aligned), bytes, PROT_NONE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::munmap(area, span);
        return nullptr;
    }
    if (aligned > start) ::munmap(area, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
    return mapped;
}

}  // namespace

VirtualMemory::eResult VirtualMemory::reserve(void* at, std::size_t bytes, eProtect protect, eCommit commit, void** base) {
    if (bytes == 0) return eResult::InvalidParameter;
    std::uintptr_t wanted = 0;
    std::size_t length = 0;
    if (at) {
        wanted = reinterpret_cast<std::uintptr_t>(at) & ~(kGranularity - 1);
        length = pageUp(reinterpret_cast<std::uintptr_t>(at) + bytes) - wanted;
    } else {
        length = pageUp(bytes);
    }
    if (length < bytes) return eResult::InvalidParameter;  // the size wrapped
    const int fd = ::memfd_create("VirtualAlloc", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return eResult::NoMemory;
    // Sealed at its size: whoever maps it can count on every page it was told of.
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return eResult::NoMemory;
    }
    void* mapped = nullptr;
    if (at) {
        mapped = ::mmap(reinterpret_cast<void*>(wanted), length, PROT_NONE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
        if (mapped == MAP_FAILED || mapped != reinterpret_cast<void*>(wanted)) {
            if (mapped != MAP_FAILED) ::munmap(mapped, length);
            ::close(fd);
            return eResult::InvalidAddress;
        }
    } else if (!(mapped = mapAligned(fd, length))) {
        ::close(fd);
        return eResult::NoMemory;
    }
    Region region;
    region.bytes = length;
    region.fd = fd;
    region.committed.assign(length / kPageSize, commit == eCommit::Commit);
    if (commit == eCommit::Commit) ::mprotect(mapped, length, protection(protect));
    Regions& r = regions();
    std::lock_guard<std::mutex> g(r.mutex);
    r.byBase[reinterpret_cast<std::uintptr_t>(mapped)] = std::move(region);
    *base = at && commit == eCommit::Commit ? reinterpret_cast<void*>(pageDown(reinterpret_cast<std::uintptr_t>(at))) : mapped;
    return eResult::Done;
}

VirtualMemory::eResult VirtualMemory::commit(void* at, std::size_t bytes, eProtect protect, void** base) {
    if (bytes == 0) return eResult::InvalidParameter;
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = pageDown(address), end = pageUp(address + bytes);
    if (end <= first) return eResult::InvalidParameter;
    Regions& r = regions();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.holding(first, end - first);
    if (it == r.byBase.end()) return eResult::InvalidAddress;
    if (::mprotect(reinterpret_cast<void*>(first), end - first, protection(protect)) != 0) return eResult::NoMemory;
    auto& pages = it->second.committed;
    std::fill(pages.begin() + (first - it->first) / kPageSize, pages.begin() + (end - it->first) / kPageSize, true);
    *base = reinterpret_cast<void*>(first);
    return eResult::Done;
}

VirtualMemory::eResult VirtualMemory::decommit(void* at, std::size_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    Regions& r = regions();
    std::lock_guard<std::mutex> g(r.mutex);
    std::uintptr_t first = pageDown(address), end = pageUp(address + bytes);
    if (bytes == 0) {
        auto it = r.byBase.find(address);
        if (it == r.byBase.end()) return eResult::InvalidAddress;
        end = first + it->second.bytes;
    }
    if (end <= first) return eResult::InvalidParameter;
    auto it = r.holding(first, end - first);
    if (it == r.byBase.end()) return eResult::InvalidAddress;
    ::mprotect(reinterpret_cast<void*>(first), end - first, PROT_NONE);
    ::fallocate(it->second.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(first - it->first),
                static_cast<off_t>(end - first));
    auto& pages = it->second.committed;
    std::fill(pages.begin() + (first - it->first) / kPageSize, pages.begin() + (end - it->first) / kPageSize, false);
    return eResult::Done;
}

VirtualMemory::eResult VirtualMemory::release(void* base) {
    Regions& r = regions();
    Region region;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.byBase.find(reinterpret_cast<std::uintptr_t>(base));
        if (it == r.byBase.end()) return eResult::InvalidAddress;
        region = std::move(it->second);
        r.byBase.erase(it);
    }
    ::munmap(base, region.bytes);
    ::close(region.fd);
    return eResult::Done;
}

bool VirtualMemory::share(std::uintptr_t address, std::size_t length, tShare& out) {
    if (length == 0) return false;
    Regions& r = regions();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.holding(address, length);
    if (it == r.byBase.end()) return false;
    const auto& pages = it->second.committed;
    const std::size_t first = (pageDown(address) - it->first) / kPageSize, end = (pageUp(address + length) - it->first) / kPageSize;
    if (!std::all_of(pages.begin() + first, pages.begin() + end, [](bool c) { return c; })) return false;
    const int fd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    out.fd = fd;
    out.offset = address - it->first;
    return true;
}

}  // namespace platform
