#pragma once
// Start and stop of the general-purpose library, and the version check of every library start.
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::GP {

// The version pair this library was built as; callers pass the pair they were compiled against.
constexpr std::uint32_t kVersion = 0x2030000;
constexpr std::uint32_t kBuild = 0x70002;

// Returns when the pair matches this library; otherwise a fatal error.
void checkVersion(std::uint32_t version, std::uint32_t build);

// Allocates the library's thread-local-storage slot once; a failed TlsAlloc leaves the slot 0
// and still counts as allocated.
void allocateTlsSlot();
std::uint32_t tlsSlot();

// Four characters packed with the first in the high byte ("????" until Init_GP stores one).
std::uint32_t applicationCode();
// The caption of the fatal-error box; stays readable after Deinit_GP.
const String& applicationName();

// Whether Init_GP creates the device-notification window (on unless cleared before the start).
void setNotificationsEnabled(bool enabled);
bool notificationsEnabled();

}  // namespace QV::GP

// applicationName: terminated UTF-16 text or null. True when the library is started; on a
// failed step the library is taken down again and the result is false. A second start or a
// version mismatch is fatal.
bool Init_GP(std::uint32_t applicationCode, const char16_t* applicationName, std::uint32_t gpVersion,
             std::uint32_t gpBuild);
// Safe without a start, or after a failed one.
void Deinit_GP();
