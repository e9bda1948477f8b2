#pragma once
// Whether a drive ("X:", upper case) is in the volume list: the drives that hold a medium.
#include "QV/GP/String.h"

namespace QV::GP::DETAIL {

bool isListedVolume(const String& drive);

}  // namespace QV::GP::DETAIL
