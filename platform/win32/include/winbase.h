#pragma once
// kernel32: the parts of the Win32 base API that the stand-in provides.
#include "windef.h"
#include "winerror.h"

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
