#include "QV/UIA/DeviceContext.h"

namespace QV::UIA {

DeviceContext::~DeviceContext() = default;

}  // namespace QV::UIA
