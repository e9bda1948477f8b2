// GetLogicalDriveStringsW and GetDriveTypeW over the drive table.
#include "kernel32/files/FileSystem.h"

DWORD WINAPI GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
    std::u16string all;
    for (const auto& drive : platform::win32::fs::drives()) {
        all += drive.letter;
        all += u":\\";
        all += u'\0';
    }
    DWORD needed = static_cast<DWORD>(all.size()) + 1;
    if (!lpBuffer || nBufferLength < needed) return needed;
    std::copy(all.begin(), all.end(), lpBuffer);
    lpBuffer[all.size()] = u'\0';
    return static_cast<DWORD>(all.size());
}

UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName) {
    // Both "X:" and "X:\" name the drive's root.
    std::u16string root = lpRootPathName ? lpRootPathName : u"Z:\\";
    if (!platform::win32::fs::isDriveRoot(root)) return DRIVE_NO_ROOT_DIR;
    auto drive = platform::win32::fs::findDrive(root[0]);
    return drive ? drive->type : DRIVE_NO_ROOT_DIR;
}
