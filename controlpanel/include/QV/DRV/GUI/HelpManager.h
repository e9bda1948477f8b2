#pragma once
// The control panel's tool tips: the help text of every help id, shown in one label placed
// above the widget under the pointer after a delay counted by the control panel's timer.
#include "QV/GP/String.h"
#include "QV/Tessel/HelpManager.h"
#include "QV/UIA/Window.h"

#include <cstdint>

namespace QV::Tessel {
class Label;
class Widget;
}  // namespace QV::Tessel

namespace QV::DRV::GUI {

class HelpManager : public Tessel::HelpManager {
public:
    // What decides where a tool tip goes: the widget's absolute position and size, the label's
    // size and outer margins, and the right limit (0 = none).
    struct tPlacementInput {
        std::int32_t widgetX = 0;
        std::int32_t widgetY = 0;
        std::int32_t widgetWidth = 0;
        std::int32_t widgetHeight = 0;
        std::int32_t labelWidth = 0;
        std::int32_t labelHeight = 0;
        std::int32_t marginLeft = 0;
        std::int32_t marginTop = 0;
        std::int32_t marginRight = 0;
        std::int32_t marginBottom = 0;
        std::int32_t rightLimit = 0;
    };

    HelpManager();

    void onActivate(std::int32_t kind, const GP::Rect* rect, std::int32_t mode) override;
    void showHelp(Tessel::Widget& widget, const GP::String& text) override;
    void hideHelp() override;

    // One expiry of the control panel's timer: shows a pending tool tip once its delay passed.
    void tick();

    // The label's position.
    static UIA::tPoint place(const tPlacementInput& input);

    // The text of a help id, or null.
    const GP::String* findText(std::uint32_t helpId) const;
    bool isPending() const { return pending_; }
    Tessel::Widget* getCurrentWidget() const { return currentWidget_; }

    Tessel::Label* toolTipLabel = nullptr;
    std::uint32_t showDelay = 0;
    // The x the tool tip's right side (with its right outer margin) may not pass; 0 = none.
    std::int32_t rightLimit = 0;
    std::int32_t rightLimitHeight = 0;
    // The "Show Tooltips" setting.
    bool enabled = true;

private:
    Tessel::Widget* currentWidget_ = nullptr;
    bool pending_ = false;
    std::uint32_t elapsed_ = 0;
};

}  // namespace QV::DRV::GUI
