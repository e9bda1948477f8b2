// Requests on the volume devices of the drive table: IOCTL_STORAGE_CHECK_VERIFY fails for a
// drive without a medium; every other request is refused.
#include "kernel32/files/FileObject.h"
#include "kernel32/files/FileSystem.h"

#include <winioctl.h>

namespace platform::win32 {

BOOL volumeIoControl(const VolumeObject& volume, DWORD code) {
    if (code != IOCTL_STORAGE_CHECK_VERIFY) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    auto drive = fs::findDrive(volume.letter());
    if (!drive || !drive->medium) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform::win32
