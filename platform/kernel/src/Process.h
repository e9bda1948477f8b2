#pragma once
// User processes as the kernel stand-in sees them: which process a thread acts in, and the
// kernel bodies of the user events that drivers reference by handle.
#include "ntddk.h"
#include "platform/kernel/ClientProcess.h"

namespace platform::kernel::DETAIL {

// Whether the calling thread acts in a 32-bit user process.
bool currentProcessIs32Bit();
// The user event behind a KEVENT that ObReferenceObjectByHandle handed out; null for a KEVENT
// of the driver's own.
platform::kernel::ClientProcess::EventLink* userEventOf(PRKEVENT event);

}  // namespace platform::kernel::DETAIL
