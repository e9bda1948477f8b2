#pragma once
// NTSTATUS values shared by both stand-ins: the kernel completes requests with them, user mode
// turns them into Win32 errors.
#include <cstdint>

namespace platform {

// Win32 error of a status; ERROR_MR_MID_NOT_FOUND (317) for a failure the table does not know,
// 0 for any other success or informational status. A status with the customer bit (0x20000000)
// is its own error code.
std::uint32_t ntStatusToWin32Error(std::uint32_t ntStatus);

// The status's symbol without its STATUS_ prefix, or null when the table does not know it.
const char* ntStatusSymbol(std::uint32_t ntStatus);

inline bool ntSuccess(std::uint32_t ntStatus) { return static_cast<std::int32_t>(ntStatus) >= 0; }

}  // namespace platform
