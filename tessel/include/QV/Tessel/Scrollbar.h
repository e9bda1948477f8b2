#pragma once
// The scroll bar: a bar of a decrement button "dec", a slider "value" that takes the room left
// and an increment button "inc". Held buttons repeat; with auto-hide the bar hides itself while
// there is nothing to scroll.
#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/Slider.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

class Scrollbar : public Bar {
public:
    Scrollbar();
    ~Scrollbar() override;

    const GP::String& getClass() const override;
    bool isDormant() const override { return false; }
    void onWheel(const UIA::MouseEventData& data) override;

    // The bar's orientation along the axis, the slider's range, the buttons with an empty text;
    // every part takes the style class (null keeps it). Null when a notification deleted the bar.
    Scrollbar* init(eAxis axis, std::int32_t total, std::int32_t page, const char* styleClass);
    void setRange(std::int32_t total, std::int32_t page);
    void setPosition(std::int32_t value, eNotify notify);
    void scrollBy(std::int32_t count);
    // Scrolls the least that shows the index; a negative index changes nothing.
    void ensureVisible(std::int32_t index);
    void setAutoHide(bool autoHide);
    bool getAutoHide() const { return autoHide_; }
    // Buttons and slider show while there is something to scroll; with auto-hide the bar itself
    // hides while there is not.
    void updateVisibility();

    std::int32_t getMaxPosition() const;
    std::int32_t getTotal() const { return slider_->getTotal(); }
    std::int32_t getPage() const { return slider_->getPage(); }
    std::int32_t getPosition() const { return slider_->getPosition(); }
    Button* getDecrementButton() const { return decrement_; }
    Button* getIncrementButton() const { return increment_; }
    Slider* getSlider() const { return slider_; }

    std::function<void(const UIA::MouseEventData&)> onThumbPressed;
    std::function<void(std::int32_t)> onValueChanged;
    std::function<void(const UIA::MouseEventData&)> onReleased;

private:
    Button* decrement_ = nullptr;
    Button* increment_ = nullptr;
    Slider* slider_ = nullptr;
    bool autoHide_ = false;
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
