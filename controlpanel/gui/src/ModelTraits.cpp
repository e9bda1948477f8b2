/*
 * Holds the product's model traits and the display names for driver states and direct-monitoring
 * modes.
 */
#include "QV/DRV/GUI/ModelTraits.h"

namespace QV::DRV::GUI {

const ModelTraits& ModelTraits::product() {
    static const ModelTraits traits{{'Z', 'T', '1', '\0'}, 0};
    return traits;
}

const std::array<GP::String, 3> DriverStateNames = {u"Idle", u"Streaming", u"Panic"};
const std::array<GP::String, 4> DirectMonitoringNames = {u"Off", u"1 | 2", u"3 | 4", u"1|2 + 3|4"};

const GP::String& noValueText() {
    static const GP::String text = u"-";
    return text;
}

const GP::String& driverStateText(std::uint32_t state) {
    // Any state of 3 or more has no name and shows as "-".
    return state < DriverStateNames.size() ? DriverStateNames[state] : noValueText();
}

}  // namespace QV::DRV::GUI
