#pragma once
// One client of the audio engine: a user-mode program with its two events and its shared
// buffer, or the kernel-streaming driver. Records live in a doubly linked list of the engine.
#include "AudioBuffer.h"

#include <wdf.h>

namespace QV::DRV {

enum eClientType : ULONG { UserClient = 1, KernelClient = 2 };

struct KSClient {
    KSClient* prev = nullptr;
    KSClient* next = nullptr;
    ULONG type = UserClient;
    AudioBuffer inBuffer;   // decoded input waiting for the client
    AudioBuffer outBuffer;  // client output waiting to be encoded or mixed
    WDFFILEOBJECT fileObject = nullptr;
    PKEVENT notificationEvent = nullptr;
    PKEVENT periodEvent = nullptr;
    PMDL sharedBufferMdl = nullptr;
    // The system mapping with the geometry the map request validated; buffer null when unmapped.
    tSharedBufferMapping sharedBuffer = {};
    volatile LONG notification = 0;
    ULONG inFill = 0;
    ULONG outPeriod = 0;
    // The shared buffer's output period counter as the driver left it after its last request:
    // a different value means the client wrote since.
    ULONG counterLeft = 0;
    // The client's numbering was behind its input at the last request it had written before:
    // once more and it answered only the latest of periods it had lost.
    UCHAR behind = 0;
    UCHAR active = 0;

    bool isUser() const { return type == UserClient; }
    // Takes over a locked and mapped buffer (with its MDL), releasing the one it had.
    void attachSharedBuffer(PMDL mdl, const tSharedBufferMapping& mapping);
    // Unmaps and unlocks the shared buffer, if any.
    void releaseSharedBuffer();
    // Releases everything the record holds, then the record.
    void destroy();
};

// A user buffer locked and mapped in its owner's context: unmap, unlock and free the MDL.
void releaseLockedBuffer(PMDL mdl, PVOID systemAddress);

}  // namespace QV::DRV
