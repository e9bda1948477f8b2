#include "platform/NtStatus.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(NtStatusTest, MapsKernelStatusesToTheWin32ErrorsUserModeSees) {
    struct Case {
        std::uint32_t status;
        std::uint32_t win32;
    } cases[] = {
        {0x00000000, 0},     // success
        {0xC0000010, 1},     // invalid device request -> ERROR_INVALID_FUNCTION
        {0xC0000184, 22},    // invalid device state -> ERROR_BAD_COMMAND
        {0xC0000120, 995},   // cancelled -> ERROR_OPERATION_ABORTED
        {0xC00000B5, 121},   // I/O time-out -> ERROR_SEM_TIMEOUT
        {0xC0000023, 122},   // buffer too small -> ERROR_INSUFFICIENT_BUFFER
        {0xC000000D, 87},    // invalid parameter
        {0xC0000001, 31},    // unsuccessful -> ERROR_GEN_FAILURE
        {0xC0000030, 87},    // invalid parameter mix
        {0xC0000008, 6},     // invalid handle
        {0xC000009A, 1450},  // insufficient resources -> ERROR_NO_SYSTEM_RESOURCES
        {0xC000009D, 1167},  // device not connected -> ERROR_DEVICE_NOT_CONNECTED
        {0xC0000206, 1784},  // invalid buffer size -> ERROR_INVALID_USER_BUFFER
        {0xC0000240, 1235},  // request aborted -> ERROR_REQUEST_ABORTED
        {0xE0000035, 0xE0000035},  // a driver's own statuses pass unchanged
        {0xE0000050, 0xE0000050},
        {0xC0001234, 317},   // unknown failure -> ERROR_MR_MID_NOT_FOUND
        {0x40000001, 0},     // unknown informational status
    };
    for (const Case& c : cases) EXPECT_EQ(ntStatusToWin32Error(c.status), c.win32) << std::hex << c.status;
}

TEST(NtStatusTest, NamesKnownStatusesAndSuccessIsTheSignBit) {
    EXPECT_STREQ(ntStatusSymbol(0xC0000010), "INVALID_DEVICE_REQUEST");
    EXPECT_EQ(ntStatusSymbol(0xC0001234), nullptr);
    EXPECT_TRUE(ntSuccess(0x102));
    EXPECT_FALSE(ntSuccess(0xC0000001));
}
