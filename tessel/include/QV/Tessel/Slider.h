#pragma once
// An integer range 0 .. total with a page (the part shown) and a position, shown as a track with
// a proportional thumb. Pressing the track pages towards the pointer and repeats while held,
// the wheel steps, and dragging the thumb sets the position.
#include "QV/Tessel/Grip.h"
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/WidgetTemplate.h"
#include "QV/UIA/Events.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

// Whether a change of position calls the value notification.
enum eNotify : int { Silently = 0, Notify = 1 };

class Slider : public WidgetTemplate<Slider> {
public:
    Slider();
    ~Slider() override;

    const GP::String& getClass() const override;
    void layout() override;
    void onMouse(int event, const UIA::MouseEventData& data) override;
    void onWheel(const UIA::MouseEventData& data) override;
    void onTimer() override;
    void applyStyle() override;

    // Takes the left button, highlights on hover, sets the orientation, the range (notifying),
    // its background painter and the style class (null keeps it). Null when a notification
    // deleted the slider.
    Slider* init(eAxis axis, std::int32_t total, std::int32_t page, const char* styleClass);
    // A total below 0 is 0, a page below 1 is 1; the position is clamped into the new range.
    // The slider is enabled exactly when there is something to scroll.
    void setRange(std::int32_t total, std::int32_t page, eNotify notify);
    // Clamped to 0 .. max(0, total - page); true when the position changed. The thumb stays.
    bool setPosition(std::int32_t value, eNotify notify);
    // setPosition, then the thumb follows when the position changed.
    bool setPositionAndPlace(std::int32_t value, eNotify notify);
    // By count steps, notifying.
    void scrollBy(std::int32_t count);
    // Sizes the thumb to the page and puts it where the position says.
    void placeThumb();

    std::int32_t getTotal() const { return total_; }
    std::int32_t getPage() const { return page_; }
    std::int32_t getPosition() const { return position_; }
    std::int32_t getStep() const { return step_; }
    void setStep(std::int32_t step) { step_ = step; }
    bool isHorizontal() const { return horizontal_; }
    Grip* getThumb() const { return thumb_; }

    // position, and position / (total - 1) (0 while total is below 2).
    std::function<void(std::int32_t, float)> onValueChanged;
    std::function<void(const UIA::MouseEventData&)> onReleased;
    std::function<void()> onThumbMoved;
    std::function<void(const UIA::MouseEventData&)> onDoubleClicked;
    std::function<void(const UIA::MouseEventData&)> onRightClicked;

private:
    enum eRepeat { Idle = 0, Waiting = 1, Repeating = 2 };

    void pageTowardPointer();
    void followThumb();
    static void fitToThumb(Slider& slider);
    std::int32_t along(const tPoint& point) const { return horizontal_ ? point.x : point.y; }
    std::int32_t along(const tSize& size) const { return horizontal_ ? size.width : size.height; }
    std::int32_t trackStart(const GP::Rect& track) const { return horizontal_ ? track.left : track.top; }
    std::int32_t trackLength(const GP::Rect& track) const {
        return horizontal_ ? track.right - track.left : track.bottom - track.top;
    }

    std::int32_t total_ = 0;
    std::int32_t page_ = 1;
    std::int32_t position_ = 0;
    std::int32_t step_ = 1;
    bool horizontal_ = false;
    Grip* thumb_ = nullptr;
    eRepeat repeat_ = Idle;
    // The pointer along the axis in the latest widget mouse event, in the slider's coordinates.
    std::int32_t pointer_ = 0;
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
