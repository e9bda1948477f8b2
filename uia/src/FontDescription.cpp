#include "QV/UIA/FontDescription.h"

namespace QV::UIA {

FontDescription FontDescription::getDefault() {
    FontDescription description;
    description.resourceId = 1;
    description.size = 12;
    return description;
}

}  // namespace QV::UIA
