#pragma once
// The library's container: lines up its children along one of four orientations with a spacing,
// can give one child the room the others leave, can size itself to its children along or across
// its axis, and paints its background from its style.
#include "QV/Tessel/Orientation.h"
#include "QV/Tessel/PanelDrawer.h"
#include "QV/Tessel/WidgetTemplate.h"

#include <cstdint>

namespace QV::Tessel {

class Bar : public WidgetTemplate<Bar> {
public:
    using eOrientation = Tessel::eOrientation;
    static constexpr eOrientation LeftToRight = Tessel::LeftToRight;
    static constexpr eOrientation TopToBottom = Tessel::TopToBottom;
    static constexpr eOrientation BottomToTop = Tessel::BottomToTop;
    static constexpr eOrientation RightToLeft = Tessel::RightToLeft;

    Bar();
    ~Bar() override;

    const GP::String& getClass() const override;
    void layout() override;
    void applyStyle() override;
    void setWidth(std::int32_t width) override;
    void setHeight(std::int32_t height) override;

    // styleClass null keeps the style class.
    Bar* init(eOrientation orientation, const char* styleClass);
    eOrientation getOrientation() const { return orientation_; }
    bool isHorizontal() const { return Tessel::isHorizontal(orientation_); }
    std::int32_t getSpacing() const { return spacing_; }
    std::int32_t getStretchIndex() const { return stretchIndex_; }
    void setStretchIndex(std::int32_t index);
    // -1 when widget is not a child.
    std::int32_t indexOf(const Widget* widget) const;
    PanelDrawer& getPanelDrawer() { return drawer_; }

    Bar* fitAcrossToContent();
    Bar* fitAlongToContent();
    Bar* fitToContent();
    bool isFittingAlong() const { return fitAlong_; }

    // Hooks, usable as pre-layout or layout hook.
    static void fitAcross(Bar& bar);
    static void fitAlong(Bar& bar);
    static void fitBoth(Bar& bar);
    static void fitAcrossLimits(Bar& bar);

    // The length of the drawn children along the axis, margins and spacings included; never
    // negative.
    std::int32_t getContentLength() const;

    // Called with the bar at the start of its layout.
    LayoutHook preLayoutHook;

private:
    void stretch();

    eOrientation orientation_ = TopToBottom;
    std::int32_t spacing_ = 0;
    std::int32_t stretchIndex_ = -1;
    bool fitAlong_ = false;
    PanelDrawer drawer_;
};

}  // namespace QV::Tessel
