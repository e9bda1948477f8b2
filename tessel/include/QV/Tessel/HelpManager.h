#pragma once
// The tool-tip hook of a pane: texts by help id, shown for the hovered widget.
#include "QV/GP/Rect.h"
#include "QV/GP/String.h"

#include <cstdint>
#include <map>

namespace QV::Tessel {

class Widget;

class HelpManager {
public:
    HelpManager() = default;
    HelpManager(const HelpManager&) = delete;
    HelpManager& operator=(const HelpManager&) = delete;
    virtual ~HelpManager() = default;

    // kind 0: a button was clicked or activated by a key; kind 1: a pop-up opened at the
    // rectangle with the placement mode.
    virtual void onActivate(std::int32_t /*kind*/, const GP::Rect* /*rect*/, std::int32_t /*mode*/) {}
    virtual void showHelp(Widget& widget, const GP::String& text) = 0;
    virtual void hideHelp() = 0;

    // The nearest help id from the widget up decides; the hovered widget itself is shown.
    void onHover(Widget& widget);

protected:
    std::map<std::uint32_t, GP::String> texts_;
};

}  // namespace QV::Tessel
