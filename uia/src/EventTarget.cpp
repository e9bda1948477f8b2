#include "QV/UIA/EventTarget.h"

#include "QV/UIA/DragDrop.h"

namespace QV::UIA {

EventTarget::~EventTarget() { DETAIL::forgetDragTarget(this); }

bool EventTarget::dispatch(int event, void* data, std::intptr_t extra) { return handleEvent(event, data, extra); }

bool EventTarget::handleEvent(int, void*, std::intptr_t) { return false; }

}  // namespace QV::UIA
