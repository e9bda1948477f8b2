#pragma once
// The modules the stand-in knows: the program itself (whose resources are the table compiled
// into the executable) and kernel32.
#include <windows.h>

namespace platform::win32 {

HMODULE programModule();
HMODULE kernel32Module();
// Null also names the program, as for FindResourceW and GetModuleFileNameW.
bool isProgramModule(HMODULE module);

}  // namespace platform::win32
