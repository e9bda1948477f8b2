/*
 * Maps an NT status to a Win32 error code and to its symbol name by a linear search of a table
 * built from the status list header.
 */
#include "platform/NtStatus.h"

namespace platform {
namespace {

struct Entry {
    std::uint32_t status;
    std::uint32_t win32;
    const char* symbol;
};

constexpr Entry kTable[] = {
#define ZT_NTSTATUS(name, value, win32) {value, win32, #name},
#include "platform/NtStatusTable.h"
#undef ZT_NTSTATUS
};

const Entry* find(std::uint32_t status) {
    for (const Entry& e : kTable)
        if (e.status == status) return &e;
    return nullptr;
}

}  // namespace

std::uint32_t ntStatusToWin32Error(std::uint32_t ntStatus) {
    // A driver's own statuses (customer bit) reach user mode as they are.
    if (ntStatus & 0x20000000u) return ntStatus;
    if (const Entry* e = find(ntStatus)) return e->win32;
    // An unlisted status with both top bits set gives 317; any other unlisted one gives 0.
    return (ntStatus & 0xC0000000u) == 0xC0000000u ? 317u : 0u;
}

const char* ntStatusSymbol(std::uint32_t ntStatus) {
    const Entry* e = find(ntStatus);
    return e ? e->symbol : nullptr;
}

}  // namespace platform
