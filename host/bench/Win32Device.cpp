/*
 * Opens a device path with CreateFileW for reading and writing, without the overlapped flag, so
 * each DeviceIoControl blocks until the request completes; the handle closes with the object.
 */
#include "Win32Device.h"

#include <windows.h>

namespace hostbench {

Win32Device::Win32Device(const std::u16string& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr)) {}

Win32Device::~Win32Device() {
    if (opened()) CloseHandle(handle_);
}

bool Win32Device::opened() const { return handle_ != INVALID_HANDLE_VALUE; }

std::uint32_t Win32Device::request(std::uint32_t code, void* output, std::uint32_t outputLength) {
    DWORD bytes = 0;
    return DeviceIoControl(handle_, code, nullptr, 0, output, outputLength, &bytes, nullptr) ? 0 : GetLastError();
}

}  // namespace hostbench
