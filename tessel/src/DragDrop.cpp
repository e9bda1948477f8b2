/*
 * Routes drag-and-drop events to registered drop handlers, and turns mouse events into drag
 * gestures for a drag source. On each DragOver the target picks the accepting handler afresh:
 * format handlers are matched against the payload's drag format first, then plain handlers are
 * tried. The chosen handler receives the Drop and is cleared on DragLeave. The source forwards
 * mouse codes to trackDragGesture and reports one of four outcomes: a drag began, the event was
 * consumed, the event passes on, or the source was destroyed while it was being asked.
 */
#include "QV/Tessel/DragDrop.h"

#include "QV/Tessel/WidgetEvents.h"

namespace QV::Tessel {

DragDropEventTarget::~DragDropEventTarget() {
    plainHandlers_.clear();
    formatHandlers_.clear();
}

// A null data pointer makes DragOver and Drop answer false; DragLeave does not look at the data.
bool DragDropEventTarget::handleEvent(int event, void* data, std::intptr_t) {
    auto* drag = static_cast<UIA::DragEventData*>(data);
    switch (event) {
    case +UIA::eEvent::DragOver:
        return drag && dragOver(*drag);
    case +UIA::eEvent::Drop:
        return drag && currentHandler_ && currentHandler_->drop(*drag);
    case +UIA::eEvent::DragLeave: {
        // The current handler is cleared before its leave callback runs, so code re-entered from
        // the callback sees no current handler.
        DropHandler* handler = currentHandler_;
        if (!handler) return false;
        currentHandler_ = nullptr;
        if (handler->leave) handler->leave();
        return true;
    }
    default:
        return false;
    }
}

bool DragDropEventTarget::dragOver(UIA::DragEventData& data) {
    // Cleared first, so a drag that no handler accepts leaves no stale handler for a later Drop.
    currentHandler_ = nullptr;
    if (!formatHandlers_.empty()) {
        UIA::InternalClipBoardFormat payload;
        // Format handlers are consulted only when the drag carries an internal clipboard payload
        // with a non-zero drag pointer, which is read as a tDragPayload.
        if (data.getData(payload) && payload.dragData != 0) {
            const auto* dragged = reinterpret_cast<const tDragPayload*>(payload.dragData);
            for (DropHandler* handler : formatHandlers_) {
                if (handler->dragFormat != dragged->dragFormat) continue;
                if (handler->accept(data, &payload)) {
                    currentHandler_ = handler;
                    data.acceptingTarget = this;
                    return true;
                }
            }
        }
    }
    // Plain handlers get no payload and are tried only when no format handler accepted. The first
    // one that accepts wins, in list order.
    for (DropHandler* handler : plainHandlers_) {
        if (handler->accept(data, nullptr)) {
            currentHandler_ = handler;
            data.acceptingTarget = this;
            return true;
        }
    }
    return false;
}

bool DragDropSource::canStartDrag(const UIA::MouseEventData&, const UIA::MouseEventData& current) {
    // Asked through a copy, since the question may delete the widget and the function with it;
    // a widget that went starts nothing.
    const Lifetime::Watch alive = lifetime_.watch();
    const auto ask = canStartDragFunction;
    return ask && ask(current) && !alive.expired();
}

// MouseLeave, button-up-outside and click only feed the gesture tracker and let the event pass on.
std::int32_t DragDropSource::translateMouse(int code, const UIA::MouseEventData& data) {
    switch (code) {
    case +UIA::eEvent::MouseLeave:
        trackDragGesture(+UIA::eEvent::MouseLeave, data);
        return PassOn;
    case ButtonDown + 1:
    case DoubleClick + 1: {
        // The watch is taken before trackDragGesture, which may destroy the source; a destroyed
        // source yields SourceGone instead of the gesture.
        const Lifetime::Watch alive = lifetime_.watch();
        const std::int32_t gesture = trackDragGesture(+UIA::eEvent::MouseButton, data);
        return alive.expired() ? SourceGone : gesture;
    }
    case ButtonUpOutside + 1:
    case Click + 1:
        trackDragGesture(+UIA::eEvent::MouseButton, data);
        return PassOn;
    // Only a drag lets the tracker's answer change the result. An armed gesture consumes the move;
    // a started drag emits dragStarted and returns DragBegun.
    case Drag + 1:
        switch (trackDragGesture(+UIA::eEvent::MouseDrag, data)) {
        case UIA::DropSource::GestureArmed:
            return Consumed;
        case UIA::DropSource::StartDrag:
            lifetime_.emit(dragStarted, data);
            return DragBegun;
        default:
            return PassOn;
        }
    default:
        return PassOn;
    }
}

}  // namespace QV::Tessel
