#pragma once
// Every widget is a drop target and a drag source. As a target it keeps two lists of drop
// handlers and answers the drag events that its pane routes to it; as a source it feeds its
// mouse events into the drag-start gesture and tells the pane when a drag has begun.
#include "QV/Tessel/Lifetime.h"
#include "QV/UIA/DragDrop.h"
#include "QV/UIA/EventTarget.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace QV::Tessel {

// The in-process drag data that the program's private format points at: the dragged object and
// the drag-format id (registerDragFormat) that format handlers compare.
struct tDragPayload {
    std::uint64_t object = 0;
    std::uint64_t dragFormat = 0;
};

// Decides whether a drag may drop on a widget. Handlers are owned by whoever adds them.
class DropHandler {
public:
    virtual ~DropHandler() = default;
    virtual bool drop(UIA::DragEventData& data) = 0;
    // payload: the program's own drag data for format handlers, null for plain handlers.
    virtual bool accept(UIA::DragEventData& data, const UIA::InternalClipBoardFormat* payload) = 0;

    std::function<void()> leave;     // called when the drag leaves after this handler accepted it
    std::uint32_t dragFormat = 0;    // format handlers: the id the payload must carry
};

class DragDropEventTarget : public UIA::EventTarget {
public:
    DragDropEventTarget() = default;
    DragDropEventTarget(const DragDropEventTarget&) = delete;
    DragDropEventTarget& operator=(const DragDropEventTarget&) = delete;
    ~DragDropEventTarget() override;

    // 1300 drag over, 1301 drop, 1303 drag leave; nothing else is handled.
    bool handleEvent(int event, void* data, std::intptr_t extra) override;

    // The lists do not own the handlers; they are asked in the order they were added.
    void addDropHandler(DropHandler* handler) { plainHandlers_.push_back(handler); }
    void addFormatDropHandler(DropHandler* handler) { formatHandlers_.push_back(handler); }
    DropHandler* getCurrentHandler() const { return currentHandler_; }

private:
    bool dragOver(UIA::DragEventData& data);

    std::vector<DropHandler*> plainHandlers_;
    std::vector<DropHandler*> formatHandlers_;
    DropHandler* currentHandler_ = nullptr;
};

class DragDropSource : public UIA::DropSource {
public:
    // What translateMouse tells the pane. SourceGone: the can-start question deleted the widget.
    enum eTranslation : std::int32_t { PassOn = 0, Consumed = 1, DragBegun = 2, SourceGone = 3 };

    // True only when the can-start-drag function is set and agrees, and left the widget in place.
    bool canStartDrag(const UIA::MouseEventData& press, const UIA::MouseEventData& current) override;

    // code: a widget event code or 1005; every widget mouse event passes here before onMouse.
    std::int32_t translateMouse(int code, const UIA::MouseEventData& data);

    // Either may delete the widget.
    std::function<void(const UIA::MouseEventData&)> dragStarted;
    std::function<bool(const UIA::MouseEventData&)> canStartDragFunction;

private:
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
