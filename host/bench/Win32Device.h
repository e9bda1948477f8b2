#pragma once
// A device interface opened through the Win32 API, for benchmarks whose other sources include the
// kernel stand-in's headers, which do not mix with the Win32 ones.
#include <cstdint>
#include <string>

namespace hostbench {

class Win32Device {
public:
    explicit Win32Device(const std::u16string& path);
    ~Win32Device();
    Win32Device(const Win32Device&) = delete;
    Win32Device& operator=(const Win32Device&) = delete;

    bool opened() const;
    // A synchronous DeviceIoControl without input: 0 when it succeeded, else its Win32 error.
    std::uint32_t request(std::uint32_t code, void* output, std::uint32_t outputLength);

private:
    void* handle_;
};

}  // namespace hostbench
