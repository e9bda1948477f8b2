#pragma once
// A text of the library's own, as the "lib" translator gives it.
#include "QV/GP/String.h"

namespace QV::GP::DETAIL {

const String& libText(const char* key);

}  // namespace QV::GP::DETAIL
