#pragma once
// The widget-only mouse event codes; b is the button: 1 left, 2 right, 4 middle.
namespace QV::Tessel {

enum eWidgetEvent : int {
    ButtonDown = 100001,       // + b: pressed over the widget, which takes the button
    ButtonUpOutside = 100007,  // + b: released over another widget or none
    Click = 100013,            // + b: released over the pressed widget
    DoubleClick = 100019,      // + b: a double-click press
    Drag = 100025,             // + b: moved while the button is held
};

constexpr int widgetEvent(eWidgetEvent kind, int button) { return static_cast<int>(kind) + button; }

}  // namespace QV::Tessel
