#pragma once
// The real run's ShellExecute: a URL or an existing file, handed to the desktop's opener.
#include <windows.h>

#include <string>

namespace platform::shell32 {

// Starts the opener on the URL, or on the Linux path of the Win32 path, without waiting for it
// beyond its start; answers as ShellExecute does (above 32 for success, SE_ERR_FNF/SE_ERR_PNF for
// a missing file or folder, SE_ERR_NOASSOC when nothing can open it).
INT_PTR openWithDesktop(const std::u16string& verb, const std::u16string& file);

}  // namespace platform::shell32
