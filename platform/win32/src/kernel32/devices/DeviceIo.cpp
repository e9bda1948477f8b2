// DeviceIoControl, GetOverlappedResult, CancelIo and ReadFile: handles on device interfaces reach their
// driver through a device transport; volume handles answer the medium check.
#include "kernel32/devices/DeviceObject.h"
#include "kernel32/files/FileObject.h"

#include <ioapiset.h>

#include "platform/Dispatcher.h"
#include "platform/NtStatus.h"

namespace {
constexpr ULONG_PTR kStatusPending = 0x00000103;
}

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
    auto object = platform::HandleTable::instance().lookup(platform::win32::fromHandle(hDevice));
    if (auto device = std::dynamic_pointer_cast<platform::win32::DeviceObject>(object))
        return device->control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                               lpBytesReturned, lpOverlapped);
    if (lpBytesReturned) *lpBytesReturned = 0;
    if (auto volume = std::dynamic_pointer_cast<platform::win32::VolumeObject>(object))
        return platform::win32::volumeIoControl(*volume, dwIoControlCode);
    // A plain file is a valid handle whose file system knows no such request.
    SetLastError(std::dynamic_pointer_cast<platform::win32::FileObject>(object) ? ERROR_INVALID_FUNCTION
                                                                                : ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait) {
    if (!lpOverlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platform::HandleTable::instance().lookup(platform::win32::fromHandle(hFile))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ULONG_PTR status;
    ULONG_PTR bytes;
    {
        auto lock = platform::Dispatcher::lock();
        if (bWait)
            platform::Dispatcher::waitUntil(
                lock, [lpOverlapped] { return lpOverlapped->Internal != kStatusPending; }, platform::kForever);
        status = lpOverlapped->Internal;
        bytes = lpOverlapped->InternalHigh;
    }
    if (status == kStatusPending) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (lpNumberOfBytesTransferred) *lpNumberOfBytesTransferred = static_cast<DWORD>(bytes);
    if (platform::ntSuccess(static_cast<std::uint32_t>(status))) return TRUE;
    SetLastError(platform::ntStatusToWin32Error(static_cast<std::uint32_t>(status)));
    return FALSE;
}

BOOL WINAPI CancelIo(HANDLE hFile) {
    auto object = platform::HandleTable::instance().lookup(platform::win32::fromHandle(hFile));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (auto device = std::dynamic_pointer_cast<platform::win32::DeviceObject>(object))
        device->cancelThreadRequests(GetCurrentThreadId());
    return TRUE;  // files and volumes complete every request before it returns
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID, DWORD, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto object = platform::HandleTable::instance().lookup(platform::win32::fromHandle(hFile));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLastError(std::dynamic_pointer_cast<platform::win32::DeviceObject>(object) ? ERROR_INVALID_FUNCTION
                                                                                    : ERROR_NOT_SUPPORTED);
    return FALSE;
}
