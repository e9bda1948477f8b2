// Memory descriptor lists over pool memory.
#include "Verifier.h"

#include <wdm.h>

namespace {
constexpr ULONG kMdlTag = 0x206c644d;  // "Mdl "
}

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN, BOOLEAN, struct _IRP*) {
    if (length == 0) return nullptr;
    auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), kMdlTag));
    if (!mdl) return nullptr;
    *mdl = MDL{};
    mdl->Size = sizeof(MDL);
    mdl->StartVa = virtualAddress;
    mdl->ByteCount = length;
    return mdl;
}

void IoFreeMdl(PMDL mdl) {
    if (!mdl) platform::kernel::DETAIL::verifierFault("IoFreeMdl of a null MDL");
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) platform::kernel::DETAIL::verifierFault("IoFreeMdl of an MDL whose pages are locked");
    if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) && !(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL))
        platform::kernel::DETAIL::verifierFault("IoFreeMdl of an MDL still mapped into system space");
    ExFreePoolWithTag(mdl, kMdlTag);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
    mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL | MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG) {
    return mdl && (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) ? mdl->MappedSystemVa : nullptr;
}
