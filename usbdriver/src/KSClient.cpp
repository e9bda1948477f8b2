/*
 * Releases what a client record holds: its locked and mapped shared buffer and its referenced
 * events, then the record itself.
 */
#include "KSClient.h"

#include "Lib.h"

namespace QV::DRV {

void releaseLockedBuffer(PMDL mdl, PVOID systemAddress) {
    if (!mdl) return;
    // Unmapping comes before unlocking, and the MDL is freed last, because both earlier calls use
    // it.
    if (systemAddress) MmUnmapLockedPages(systemAddress, mdl);
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
}

void KSClient::attachSharedBuffer(PMDL mdl, const tSharedBufferMapping& mapping) {
    releaseSharedBuffer();
    sharedBufferMdl = mdl;
    sharedBuffer = mapping;
}

void KSClient::releaseSharedBuffer() {
    releaseLockedBuffer(sharedBufferMdl, sharedBuffer.buffer);
    sharedBufferMdl = nullptr;
    sharedBuffer = {};
}

void KSClient::destroy() {
    releaseSharedBuffer();
    for (PKEVENT* event : {&notificationEvent, &periodEvent}) {
        if (*event) ObDereferenceObject(*event);
        *event = nullptr;
    }
    // The record is freed through the pool's destroy, so it must have been made with create.
    DRV::destroy(this);
}

}  // namespace QV::DRV
