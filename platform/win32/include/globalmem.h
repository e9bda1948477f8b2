#pragma once
// kernel32: global and local memory, the medium of drag data and of arrays the shell hands out.
// Only fixed blocks exist here: a GMEM_FIXED handle is its own pointer.
#include "windef.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had, ERROR_INVALID_PARAMETER for
// flags other than GMEM_FIXED and GMEM_ZEROINIT.
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Null on success; the handle itself, with ERROR_INVALID_HANDLE, when it is not a live block.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// A fixed block has no lock count: FALSE with NO_ERROR for a live block.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// The size asked for at allocation; 0 for a handle that is not a live block.
SIZE_T WINAPI GlobalSize(HGLOBAL hMem);

// Local memory is the same fixed blocks as global memory: LocalFree frees what
// CommandLineToArgvW hands out.
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Null on success; the handle itself, with ERROR_INVALID_HANDLE, when it is not a live block.
HLOCAL WINAPI LocalFree(HLOCAL hMem);
