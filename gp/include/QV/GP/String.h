#pragma once
// The text type of the libraries: UTF-16 code units with value semantics, always followed by a
// terminating zero unit. Positions and lengths count code units.
#include <string>

namespace QV::GP {

using String = std::u16string;

}  // namespace QV::GP
