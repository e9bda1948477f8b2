#pragma once
// kernel32: virtual memory by pages. Regions begin at the allocation granularity (64 KB) and
// are whole pages (4 KB); committed pages read as zero. Memory from VirtualAlloc is memory the
// kernel stand-in can lock and map for a driver, in this process or in zt-kernel.
#include "windef.h"

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40

// Reserves (MEM_RESERVE), commits in a reserved region (MEM_COMMIT with an address), or both
// (MEM_RESERVE | MEM_COMMIT, or MEM_COMMIT without an address). Null with
// ERROR_INVALID_PARAMETER for a size of 0 or other flags or protections, ERROR_INVALID_ADDRESS
// for pages outside a reservation or a place already taken, ERROR_NOT_ENOUGH_MEMORY.
LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect);
// MEM_RELEASE frees a whole region: the base VirtualAlloc returned and a size of 0
// (ERROR_INVALID_PARAMETER otherwise; ERROR_INVALID_ADDRESS for an address that is no base).
// MEM_DECOMMIT gives back the pages a range touches (size 0 from the base: the whole region).
BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType);
