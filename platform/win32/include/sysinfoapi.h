#pragma once
// The system's own folders.
#include "windef.h"

// The stand-in's system folder is "C:\Windows\System32" (a name only: nothing runs from it).
UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
