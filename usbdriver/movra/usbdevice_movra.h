#pragma once
// What the sources of the Movra USBDevice share among themselves and nobody else needs.
#include <ntdef.h>
#include <wdf.h>

#include "USBDevice.h"
#include "../src/LinkedList.h"

namespace QV::Movra {

// The tag of the driver's references to framework objects: the handles' notify queues and the
// requests looked at in the pending-command queue.
inline PVOID const kReferenceTag = const_cast<char*>("usbdevice_movra");
// Writes to the device and waits, at most a second, until it took the data (commands, and MIDI
// beyond the writes in flight).
NTSTATUS writeSynchronously(WDFUSBPIPE pipe, const UCHAR* data, ULONG length);

using Handles = DRV::LinkedList<FileContext, &FileContext::previous, &FileContext::next>;
using Events = DRV::LinkedList<USBEventData, &USBEventData::previous, &USBEventData::next>;

}  // namespace QV::Movra
