#include "QV/UIA/DragDrop.h"

#include <windows.h>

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

}  // namespace

const std::uint16_t* getInternalClipboardFormat() {
    static const std::uint16_t id = 0;
    return &id;
}

bool InternalClipBoardFormat::setData(const void* data, std::size_t size) {
    if (!data || size < 16) return false;
    std::memcpy(&dragData, data, 8);
    std::memcpy(&sourceWindow, static_cast<const unsigned char*>(data) + 8, 8);
    return true;
}

void InternalClipBoardFormat::getData(void* destination) const {
    std::memcpy(destination, &dragData, 8);
    std::memcpy(static_cast<unsigned char*>(destination) + 8, &sourceWindow, 8);
}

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
        if (enabled_ && data.button == +eMouseButton::Left && data.action != +eMouseAction::Release &&
            data.action != +eMouseAction::DoubleClick && canStartDrag(data, data)) {
            pressTime_ = nowMilliseconds();
            if (pressTime_ == 0) pressTime_ = 1;  // 0 means "not armed"
            pressX_ = data.x;
            pressY_ = data.y;
            return GestureArmed;
        }
        pressTime_ = 0;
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
