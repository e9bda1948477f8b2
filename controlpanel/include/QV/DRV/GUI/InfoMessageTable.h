#pragma once
// The sixteen texts of the info bar by message code, built before the program's entry runs.
#include "QV/GP/String.h"

#include <cstdint>
#include <map>

namespace QV::DRV::GUI {

// The message codes: the keys of the table, posted by the screen and its tabs.
enum eInfoCode : std::int32_t {
    InfoConnected = 0,
    InfoNoDevice = 1,
    InfoSyncEstablished = 2,
    InfoSyncFailed = 3,
    InfoCurrentConfiguration = 4,
    InfoUnlockToChange = 5,
    InfoConfirmStartup = 6,
    InfoDropOutsRaiseBuffer = 7,
    InfoDropOutsUnsuitable = 8,
    InfoProcessBufferAdapted = 9,
    InfoUSBConnectionError = 10,
    InfoNoProblems = 11,
    InfoPerformanceRaiseBuffer = 12,
    InfoPerformanceUnsuitable = 13,
    InfoNoStreaming = 14,
    InfoSettingRefused = 15,
};

// The product name the texts speak of.
extern const char16_t* const kProductName;

extern const std::map<std::int32_t, GP::String> InfoMessageTable;

}  // namespace QV::DRV::GUI
