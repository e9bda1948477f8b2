// DeviceIoControl on the volume devices of the drive table: IOCTL_STORAGE_CHECK_VERIFY fails for
// a drive without a medium. Handles of other kinds refuse every request.
#include "kernel32/files/FileObject.h"
#include "kernel32/files/FileSystem.h"

#include <ioapiset.h>
#include <winioctl.h>

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID, DWORD, LPVOID, DWORD,
                            LPDWORD lpBytesReturned, LPOVERLAPPED) {
    if (lpBytesReturned) *lpBytesReturned = 0;
    auto volume = platform::win32::lookupHandle<platform::win32::VolumeObject>(hDevice);
    if (!volume) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dwIoControlCode != IOCTL_STORAGE_CHECK_VERIFY) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    auto drive = platform::win32::fs::findDrive(volume->letter());
    if (!drive || !drive->medium) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return TRUE;
}
