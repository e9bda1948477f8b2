#pragma once
// kernel32: the parts of the Win32 base API that the stand-in provides.
#include "windef.h"
#include "winerror.h"

// ---- Errors
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);

// ---- Handles, processes, threads, synchronisation, time, system information, debug output

// ---- end of threads and synchronisation

// ---- Files, folders, volumes, modules, resources, error mode and the CRT's wide file functions
#include "fileapi.h"
#include "libloaderapi.h"

// ---- end of files

// ---- Device I/O: overlapped requests, DeviceIoControl, CancelIo

// ---- end of device I/O
