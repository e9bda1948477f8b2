#pragma once
// The fifteen texts of the info bar by message code, built before the program's entry runs.
#include "QV/GP/String.h"

#include <cstdint>
#include <map>

namespace QV::DRV::GUI {

// The product name the texts speak of.
extern const char16_t* const kProductName;

extern const std::map<std::int32_t, GP::String> InfoMessageTable;

}  // namespace QV::DRV::GUI
