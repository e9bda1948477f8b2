#include "QV/UIA/DragDrop.h"

#include "QV/GP/FormatString.h"
#include "QV/UIA/EventTarget.h"
#include "QV/UIA/Window.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>

namespace QV::UIA {
namespace {

// The performance counter in milliseconds, cut to 32 bits like a tick count.
std::uint32_t nowMilliseconds() {
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart == 0) return 0;
    return static_cast<std::uint32_t>(counter.QuadPart * 1000 / frequency.QuadPart);
}

// Its address names the internal format, so the name is the same for every process of this
// image at this load address.
const char kFormatAnchor = 0;

constexpr std::uint32_t kScrollEffect = 0x80000000u;  // a hint to scroll, never an effect to keep

// The drag routing: the target that accepted the last DragOver and the effect it chose, and the
// target that a routing step still has to tell something while a handler runs (the drop's
// target, or the previous one at a DragOver). A target that goes clears them (forgetDragTarget):
// a drop's handler may destroy the widget it runs in, a widget may go in the middle of a drag.
// They are used on the UI thread; atomic because a target may be destroyed on another thread.
std::atomic<EventTarget*> rememberedTarget{nullptr};
std::uint32_t rememberedEffect = 0;
std::atomic<EventTarget*> heldTarget{nullptr};

// Whether a drag may go to the window as far as the program's own format is concerned: a drag
// that offers it must carry this process's payload, naming no window or a live one; with
// `window` the drag must also have started in that window.
bool internalPayloadAllowed(const DragEventData& data, const WindowBase* window) {
    InternalClipBoardFormat payload;
    const std::uint16_t id = payload.getId();
    if (id == 0 || !data.data || !data.data->offers(id)) return true;
    if (!data.getData(payload)) return false;
    if (payload.sourceWindow == 0) return true;
    const WindowBase* source = DETAIL::findLiveWindow(payload.sourceWindow);
    if (!source) return false;
    return !window || source->getHandle() == window->getHandle();
}

}  // namespace

const std::uint16_t* getInternalClipboardFormat() {
    static const std::uint16_t id = [] {
        const std::string name = "quorvane." + GP::formatString("application.internalclipboardformat.%1%",
                                                                GP::Address(&kFormatAnchor));
        return static_cast<std::uint16_t>(RegisterClipboardFormatA(name.c_str()));
    }();
    return &id;
}

bool ClipBoardFormat::readFromHGlobal(HGLOBAL) { return false; }

HGLOBAL ClipBoardFormat::writeToHGlobal() { return nullptr; }

bool RawDataClipBoardFormat::readFromHGlobal(HGLOBAL memory) {
    const void* bytes = GlobalLock(memory);
    if (!bytes) return false;
    const bool taken = setData(bytes, GlobalSize(memory));
    GlobalUnlock(memory);
    return taken;
}

HGLOBAL RawDataClipBoardFormat::writeToHGlobal() {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, getSize());
    if (memory) getData(memory);
    return memory;
}

bool InternalClipBoardFormat::setData(const void* data, std::size_t size) {
    if (!data || size < 24) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t process = 0;
    std::memcpy(&process, bytes + 16, 4);
    if (process != GetCurrentProcessId()) return false;
    std::memcpy(&dragData, bytes, 8);
    std::memcpy(&sourceWindow, bytes + 8, 8);
    return true;
}

void InternalClipBoardFormat::getData(void* destination) const {
    auto* bytes = static_cast<unsigned char*>(destination);
    const std::uint32_t process = GetCurrentProcessId();
    std::memcpy(bytes, &dragData, 8);
    std::memcpy(bytes + 8, &sourceWindow, 8);
    std::memcpy(bytes + 16, &process, 4);
    std::memset(bytes + 20, 0, 4);
}

bool dragOver(DragEventData& data, WindowBase& window) {
    EventTarget* previous = rememberedTarget.exchange(nullptr);
    rememberedEffect = 0;
    heldTarget = previous;
    bool accepted = false;
    if (internalPayloadAllowed(data, &window)) accepted = window.dispatch(+eEvent::DragOver, &data, 0);
    if (accepted && data.acceptingTarget) {
        rememberedTarget = data.acceptingTarget;
        rememberedEffect = data.effect & ~kScrollEffect;
    }
    if (previous && heldTarget.exchange(nullptr) == previous && previous != rememberedTarget)
        previous->dispatch(+eEvent::DragLeave, nullptr, 0);
    return accepted;
}

bool drop(DragEventData& data) {
    EventTarget* target = rememberedTarget.exchange(nullptr);
    bool result = false;
    if (target) {
        // The drop's data object is read afresh, so its payload is checked again.
        data.effect = internalPayloadAllowed(data, nullptr) ? rememberedEffect : 0;
        heldTarget = target;
        if (data.effect != 0) result = target->dispatch(+eEvent::Drop, &data, 0);
        // Only a target that outlived its drop handler hears the leave.
        if (heldTarget.exchange(nullptr) == target) target->dispatch(+eEvent::DragLeave, nullptr, 0);
    }
    rememberedEffect = 0;
    return result;
}

void dragLeave() {
    EventTarget* target = rememberedTarget.exchange(nullptr);
    rememberedEffect = 0;
    if (target) target->dispatch(+eEvent::DragLeave, nullptr, 0);
}

namespace DETAIL {

void forgetDragTarget(const EventTarget* target) {
    for (std::atomic<EventTarget*>* held : {&rememberedTarget, &heldTarget}) {
        EventTarget* expected = const_cast<EventTarget*>(target);
        held->compare_exchange_strong(expected, nullptr);
    }
}

}  // namespace DETAIL

bool DragEventData::getData(RawDataClipBoardFormat& format) const { return data && data->read(format); }

std::int32_t registerDragFormat(const char* name) {
    static std::map<std::string, std::int32_t> formats;
    static std::int32_t counter = 0;
    auto [entry, added] = formats.try_emplace(name ? name : "", 0);
    if (added) entry->second = ++counter;
    return entry->second;
}

std::int32_t DropSource::trackDragGesture(int code, const MouseEventData& data) {
    switch (code) {
    case +eEvent::MouseButton:
        // Disarmed before the question, which may delete the source when it answers no.
        pressTime_ = 0;
        if (enabled_ && data.button == +eMouseButton::Left && data.action != +eMouseAction::Release &&
            data.action != +eMouseAction::DoubleClick && canStartDrag(data, data)) {
            pressTime_ = nowMilliseconds();
            if (pressTime_ == 0) pressTime_ = 1;  // 0 means "not armed"
            pressX_ = data.x;
            pressY_ = data.y;
            return GestureArmed;
        }
        return NoGesture;
    case +eEvent::MouseDrag:
    case +eEvent::MouseMove: {
        if (pressTime_ == 0) return NoGesture;
        const std::int64_t dx = data.x - pressX_;
        const std::int64_t dy = data.y - pressY_;
        if (dx * dx + dy * dy < 8) return GestureArmed;
        if (nowMilliseconds() - pressTime_ < static_cast<std::uint32_t>(dragDelay_)) return GestureArmed;
        pressTime_ = 0;
        return StartDrag;
    }
    case +eEvent::MouseLeave:
        pressTime_ = 0;
        return NoGesture;
    default:
        return NoGesture;
    }
}


}  // namespace QV::UIA
