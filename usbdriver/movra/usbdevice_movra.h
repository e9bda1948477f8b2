#pragma once
// What the sources of the Movra USBDevice share among themselves and nobody else needs.
#include <ntdef.h>

namespace QV::Movra {

// The tag of the driver's references to framework objects: the handles' notify queues and the
// requests looked at in the pending-command queue.
inline PVOID const kReferenceTag = const_cast<char*>("usbdevice_movra");
// The time-out of a synchronous write to the device (commands, MIDI beyond those in flight).
constexpr LONGLONG kWriteTimeout = -10000000;   // 1 s

}  // namespace QV::Movra
