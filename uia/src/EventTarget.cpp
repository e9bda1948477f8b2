#include "QV/UIA/EventTarget.h"

namespace QV::UIA {

bool EventTarget::dispatch(int event, void* data, std::intptr_t extra) { return handleEvent(event, data, extra); }

bool EventTarget::handleEvent(int, void*, std::intptr_t) { return false; }

}  // namespace QV::UIA
