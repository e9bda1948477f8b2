#pragma once
// The process-wide state of the library.
#include "QV/GP/FatalError.h"
#include "QV/GP/SettingsProvider.h"
#include "QV/GP/String.h"

#include <windows.h>

#include <cstdint>
#include <memory>

namespace QV::GP::DETAIL {

struct LibraryState {
    bool started = false;
    std::uint32_t applicationCode = 0x3F3F3F3F;  // "????"
    String applicationName;
    std::uint32_t tlsSlot = 0;
    bool tlsSlotAllocated = false;
    std::unique_ptr<SettingsProvider> settingsProvider;
    FatalPreHook fatalPreHook = nullptr;
    FatalPostHook fatalPostHook = nullptr;
    volatile LONG fatalDepth = 1;
    bool notificationsEnabled = true;
    bool oleStarted = false;
    bool poolStarted = false;
};

LibraryState& libraryState();

}  // namespace QV::GP::DETAIL
