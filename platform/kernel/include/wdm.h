#pragma once
// Memory descriptor lists: the description of a buffer that the USB stack transfers into or out
// of. Only buffers in non-paged pool are described here.
#include "ntdef.h"

typedef struct _MDL {
    struct _MDL* Next;
    SHORT Size;
    SHORT MdlFlags;
    PVOID Process;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL;

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004

typedef enum _MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 } MM_PAGE_PRIORITY;

struct _IRP;
// From non-paged pool; null when the pool is exhausted or the length is 0.
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, struct _IRP* Irp);
void IoFreeMdl(PMDL Mdl);
// Describes a buffer in non-paged pool; it is then mapped in system space.
void MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
// The system address of a described buffer; null while it is not mapped.
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority);

inline PVOID MmGetMdlVirtualAddress(PMDL Mdl) { return static_cast<char*>(Mdl->StartVa) + Mdl->ByteOffset; }
inline ULONG MmGetMdlByteCount(PMDL Mdl) { return Mdl->ByteCount; }
