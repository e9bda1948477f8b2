#pragma once
// The grip is a widget the user drags inside its parent, on one or both axes, kept off the
// parent's edges by its move borders from the style sheet; the slider's thumb is one. The grip
// label is its centred decoration, which passes every mouse event on to the grip.
#include "QV/Tessel/Lifetime.h"
#include "QV/Tessel/WidgetTemplate.h"
#include "QV/UIA/Events.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

// The axes a grip moves on, a bit set.
enum eAxis : std::uint32_t { HorizontalAxis = 1, VerticalAxis = 2 };

class GripLabel : public WidgetTemplate<GripLabel> {
public:
    GripLabel();
    ~GripLabel() override;

    const GP::String& getClass() const override;
    void onMouse(int event, const UIA::MouseEventData& data) override;
};

class Grip : public WidgetTemplate<Grip> {
public:
    Grip();
    ~Grip() override;

    const GP::String& getClass() const override;
    void layout() override;
    void onMouse(int event, const UIA::MouseEventData& data) override;
    void applyStyle() override;

    // Stores the axes, clears the move borders, takes the left button, highlights on hover, is
    // down only while the pointer is inside, paints its background and sets the style class
    // (null keeps it).
    Grip* init(std::uint32_t axes, const char* styleClass);

    std::uint32_t getAxes() const { return axes_; }
    const tMargins& getMoveBorders() const { return moveBorders_; }
    GripLabel* getLabel() const { return label_; }
    // Where the grip may lie, in its position's coordinates: the parent's inner area less the
    // move borders. Borders wider than the area leave a track of length 0 at its start.
    GP::Rect getTrack() const;

    std::function<void(const UIA::MouseEventData&)> onPressed;
    std::function<void()> onDragged;
    std::function<void(const UIA::MouseEventData&)> onReleased;
    std::function<void(const UIA::MouseEventData&)> onDoubleClicked;
    std::function<void(const UIA::MouseEventData&)> onRightClicked;

private:
    void dragTo(const tPoint& pointer);

    std::uint32_t axes_ = 0;
    tMargins moveBorders_;
    GripLabel* label_ = nullptr;
    Lifetime lifetime_;
};

}  // namespace QV::Tessel
