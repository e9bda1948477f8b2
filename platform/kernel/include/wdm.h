#pragma once
// Memory descriptor lists: the description of a buffer that the USB stack transfers into or out
// of, in non-paged pool or in the memory of a user process (locked, then mapped into system
// space); references to objects behind user handles; the exceptions a probe raises.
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
#define MDL_PAGES_LOCKED 0x0002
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

typedef CHAR KPROCESSOR_MODE;
typedef enum _LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 } LOCK_OPERATION;
typedef enum _MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 } MEMORY_CACHING_TYPE;

// Locks the described pages. With UserMode the range must lie in the memory of the calling
// thread's process, else the probe raises STATUS_ACCESS_VIOLATION (caught with __try/__except).
void MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
void MmUnlockPages(PMDL MemoryDescriptorList);
// Maps locked pages into system space (AccessMode KernelMode); null when it cannot.
PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, MEMORY_CACHING_TYPE CacheType,
                                   PVOID RequestedAddress, ULONG BugCheckOnFailure, ULONG Priority);
void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);

// Structured exceptions as kernel code writes them: __try { ... } __except (filter) { ... }.
struct KernelException {
    NTSTATUS code;
};
[[noreturn]] void ExRaiseStatus(NTSTATUS Status);
#define EXCEPTION_EXECUTE_HANDLER 1
#ifndef __try
#define __try try
#endif
#define __except(filter) catch (const KernelException& kernelException_)
#define GetExceptionCode() (kernelException_.code)

// Object references by handle: the handle is looked up in the calling thread's process for
// UserMode, in the whole table for KernelMode.
typedef struct _OBJECT_TYPE* POBJECT_TYPE;
extern POBJECT_TYPE* ExEventObjectType;
typedef struct _OBJECT_HANDLE_INFORMATION {
    ULONG HandleAttributes;
    ACCESS_MASK GrantedAccess;
} OBJECT_HANDLE_INFORMATION, *POBJECT_HANDLE_INFORMATION;
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
// STATUS_INVALID_HANDLE for a handle that is not open (in the process), STATUS_OBJECT_TYPE_MISMATCH
// for an object of another type. An event comes back as a PKEVENT.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object,
                                   POBJECT_HANDLE_INFORMATION HandleInformation);
LONG_PTR ObfReferenceObject(PVOID Object);
LONG_PTR ObfDereferenceObject(PVOID Object);
#define ObReferenceObject(o) ObfReferenceObject(o)
#define ObDereferenceObject(o) ObfDereferenceObject(o)

// Registry transactions: values set through a key opened in a transaction are stored when it
// commits, all of them as one change or none (after a failure, or a process killed at any
// moment). Handles are kernel handles, closed with ZwClose.
typedef struct _OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;
#define OBJ_CASE_INSENSITIVE 0x00000040
#define OBJ_KERNEL_HANDLE 0x00000200
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES p, PUNICODE_STRING n, ULONG a, HANDLE r, PVOID s) {
    p->Length = sizeof(OBJECT_ATTRIBUTES);
    p->RootDirectory = r;
    p->Attributes = a;
    p->ObjectName = n;
    p->SecurityDescriptor = s;
    p->SecurityQualityOfService = nullptr;
}
#define TRANSACTION_ALL_ACCESS 0x12003F
// Passive level. Options, isolation, time-out and description are not modelled.
NTSTATUS ZwCreateTransaction(PHANDLE TransactionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             LPGUID Uow, HANDLE TmHandle, ULONG CreateOptions, ULONG IsolationLevel,
                             ULONG IsolationFlags, PLARGE_INTEGER Timeout, PUNICODE_STRING Description);
// The key named by ObjectName under RootDirectory (a key handle; the same key when the name is
// empty), in the transaction. STATUS_OBJECT_NAME_NOT_FOUND for a key that does not exist.
NTSTATUS ZwOpenKeyTransacted(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                             HANDLE TransactionHandle);
// Through a key opened in a transaction, the value is stored when the transaction commits.
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                       ULONG DataSize);
// Stores every value set in the transaction as one change; STATUS_UNSUCCESSFUL (and none stored)
// when the store cannot write them. The values of one transaction belong to one key here.
NTSTATUS ZwCommitTransaction(HANDLE TransactionHandle, BOOLEAN Wait);
NTSTATUS ZwRollbackTransaction(HANDLE TransactionHandle, BOOLEAN Wait);
NTSTATUS ZwClose(HANDLE Handle);
