#pragma once
// A text panel that steps through a small range of values on each left click or Enter, wrapping
// from the last value to the first; its skin picture shows the value through extra frames.
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/TextPanel.h"
#include "QV/UIA/Events.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

class Switcher : public TextPanel<Switcher> {
public:
    Switcher() = default;
    ~Switcher() override;

    const GP::String& getClass() const override;
    void onMouse(int event, const UIA::MouseEventData& data) override;
    bool onKey(int event, const UIA::KeyEventData& data) override;
    void applyStyle() override;

    // A count below 1 counts as 1. Null when the value notification of the clamping deleted the
    // switcher.
    Switcher* init(const GP::String& text, std::int32_t first, std::int32_t count, const char* styleClass);
    void advance();
    // The panel drawer's animation hook: moves the index to the frames of the value.
    void addValueFrames(std::int32_t& index) const;

    std::int32_t getValue() const { return value_; }
    std::int32_t getFirst() const { return first_; }
    std::int32_t getCount() const { return count_; }
    std::int32_t getAnimationRange() const { return animationRange_; }

    // Any of these may delete the switcher; it touches nothing of itself after one that did.
    std::function<void(std::int32_t value)> onValueChanged;
    std::function<void(const UIA::MouseEventData&)> onDoubleClicked;
    std::function<void(const UIA::MouseEventData&)> onRightClicked;

private:
    // False when the notification deleted the switcher.
    bool setValue(std::int32_t value);
    std::int32_t last() const { return first_ + count_ - 1; }

    std::int32_t value_ = 0;
    std::int32_t first_ = 0;
    std::int32_t count_ = 2;
    std::int32_t animationRange_ = 0;
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
