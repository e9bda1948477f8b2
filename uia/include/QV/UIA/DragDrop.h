#pragma once
// Drag and drop inside the program: the formats a drag can carry, the payload of the drag
// events (1300 DragOver, 1301 Drop, 1303 DragLeave), the registry of drag-format names and the
// drag-start gesture that every drag source inherits.
#include "QV/UIA/Events.h"

#include <windef.h>

#include <cstddef>
#include <cstdint>

namespace QV::UIA {

class EventTarget;
class WindowBase;

// A data format of the clipboard and of drags, named by its process-wide id.
class ClipBoardFormat {
public:
    explicit ClipBoardFormat(const std::uint16_t* id) : id_(id) {}
    ClipBoardFormat(const ClipBoardFormat&) = delete;
    ClipBoardFormat& operator=(const ClipBoardFormat&) = delete;
    virtual ~ClipBoardFormat() = default;

    std::uint16_t getId() const { return id_ ? *id_ : 0; }

    // Takes the payload from global memory; false when this format cannot read it.
    virtual bool readFromHGlobal(HGLOBAL memory);  // 1
    // The payload in newly allocated fixed global memory that the caller owns; null on failure.
    virtual HGLOBAL writeToHGlobal();  // 2

private:
    const std::uint16_t* id_;
};

// A format whose payload is a run of bytes.
class RawDataClipBoardFormat : public ClipBoardFormat {
public:
    using ClipBoardFormat::ClipBoardFormat;
    bool readFromHGlobal(HGLOBAL memory) override;
    HGLOBAL writeToHGlobal() override;
    // False when the bytes do not form a payload of this format.
    virtual bool setData(const void* data, std::size_t size) = 0;
    // Writes getSize bytes.
    virtual void getData(void* destination) const = 0;
    virtual std::size_t getSize() const = 0;
};

// The id of the program's private format; 0 until the platform registers it, in which case no
// drag carries it and every drag counts as foreign.
const std::uint16_t* getInternalClipboardFormat();

// The program's private format: the in-process drag data and the window where the drag started,
// two values that mean something only in this process, followed by the id of that process.
// Any process can offer data under the format's name, so a payload is taken only when it names
// this process, and the window value is only ever compared with live windows, never followed.
class InternalClipBoardFormat : public RawDataClipBoardFormat {
public:
    InternalClipBoardFormat() : RawDataClipBoardFormat(getInternalClipboardFormat()) {}

    // Fewer than 24 bytes, or a payload of another process, are refused.
    bool setData(const void* data, std::size_t size) override;
    // Writes the two values and this process's id.
    void getData(void* destination) const override;
    std::size_t getSize() const override { return 24; }

    std::uint64_t dragData = 0;
    std::uint64_t sourceWindow = 0;
};

// What a drag carries; the drop-target implementation wraps the platform's data object in it.
class DragDataObject {
public:
    virtual ~DragDataObject() = default;
    // True when the data offers the format and the format took its bytes.
    virtual bool read(RawDataClipBoardFormat& format) const = 0;
    // True when the data offers the format, whether or not its bytes would be taken.
    virtual bool offers(std::uint16_t formatId) const {
        (void)formatId;
        return false;
    }
};

struct DragEventData {
    std::int32_t x = 0;  // client coordinates of the window under the pointer
    std::int32_t y = 0;
    std::uint32_t modifiers = 0;  // eModifier bits
    const DragDataObject* data = nullptr;
    std::uint32_t effect = 0;          // out: the drop effect the accepting handler chooses
    std::uint32_t allowedEffects = 0;  // in, DragOver only
    EventTarget* acceptingTarget = nullptr;
    std::uint64_t reserved[2] = {0, 0};

    // True when the dragged data carries the format; the format then holds the payload.
    bool getData(RawDataClipBoardFormat& format) const;
};

// The routing of a drag to the windows' event targets. dragOver offers the drag to the window's
// target and answers whether it was accepted; the target that accepts is remembered, and the
// previous one hears DragLeave when another takes over. A drag carrying the program's own
// format is offered only to the window it started in, and not at all when the payload is not
// this process's or names a window that no longer exists.
bool dragOver(DragEventData& data, WindowBase& window);
// Drop to the remembered target when it accepted with an effect, then DragLeave to it.
bool drop(DragEventData& data);
// The drag went away: DragLeave to the remembered target.
void dragLeave();

namespace DETAIL {
// An event target is going: the routing forgets it, so that no drag event reaches it afterwards.
void forgetDragTarget(const EventTarget* target);
}  // namespace DETAIL

// The id of a drag-format name: the same name always gets the same id, a new name the next
// number, the first name 1.
std::int32_t registerDragFormat(const char* name);

// The drag-start gesture: a left press arms it, a move far or long enough starts the drag.
class DropSource {
public:
    DropSource() = default;
    DropSource(const DropSource&) = delete;
    DropSource& operator=(const DropSource&) = delete;
    virtual ~DropSource() = default;                                                 // 0
    virtual bool canStartDrag(const MouseEventData& press, const MouseEventData& current) = 0;  // 1
    virtual void setDragDelay(std::int32_t milliseconds) { dragDelay_ = milliseconds; }  // 2

    enum eGesture : std::int32_t { NoGesture = 0, GestureArmed = 1, StartDrag = 2 };
    // code: the mouse event code (1000 button, 1001 drag, 1002 move, 1005 leave).
    std::int32_t trackDragGesture(int code, const MouseEventData& data);

    void setDragEnabled(bool on) { enabled_ = on; }
    bool isArmed() const { return pressTime_ != 0; }

private:
    std::int32_t pressX_ = 0;
    std::int32_t pressY_ = 0;
    std::uint32_t pressTime_ = 0;  // milliseconds; 0 = not armed
    std::int32_t dragDelay_ = 0;
    bool enabled_ = true;
};

}  // namespace QV::UIA
