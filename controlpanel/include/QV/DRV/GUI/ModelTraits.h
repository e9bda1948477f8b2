#pragma once
// What the screens know of the product, and their fixed texts.
#include "QV/GP/String.h"

#include <array>
#include <cstdint>

namespace QV::DRV::GUI {

// The product's traits: the model tag the title label carries as its "device" attribute, and
// whether the product has the digital sync and direct monitoring sections.
struct ModelTraits {
    char modelTag[4];
    std::uint8_t hasSyncAndMonitoring;

    static const ModelTraits& product();
};

// The processing states by eDriverState value.
extern const std::array<GP::String, 3> DriverStateNames;
// The direct-monitoring choices by Device::eDirectMonitoring value.
extern const std::array<GP::String, 4> DirectMonitoringNames;

// Shown wherever a device value cannot be read.
const GP::String& noValueText();

// The name of a driver state; a value the table does not hold is no readable value.
const GP::String& driverStateText(std::uint32_t state);

}  // namespace QV::DRV::GUI
