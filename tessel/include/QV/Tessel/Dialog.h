#pragma once
// The widget library's modal dialog: its whole client area is a child window holding a pane
// with a widget tree. The dialog takes the root widget's size unless the caller gives one.
#include "QV/Tessel/Window.h"
#include "QV/UIA/Dialog.h"

#include <cstdint>

namespace QV::Tessel {

class Dialog : public UIA::Dialog {
public:
    // The client size that takes the place of a width or height of 0.
    static constexpr std::int32_t kDefaultWidth = 400;
    static constexpr std::int32_t kDefaultHeight = 100;

    Dialog();
    // The content's window goes first, while the content still exists.
    ~Dialog() override;

    bool handleEvent(int event, void* data, std::intptr_t extra) override;
    // Restyles the content and lays it out at once.
    virtual void relayoutContent();

    // The root of the content's pane, laid out at once.
    void setContent(Widget* widget, const GP::String& id, bool owned);
    // Runs the dialog modally with a copy of the parameters; without a size (flag Size) the
    // client size is the content root's. A width or height of 0 takes the default.
    bool runModal(const UIA::WindowParams& params);

    Window<UIA::ChildWindow>& getContent() { return content_; }

private:
    void createContent();

    Window<UIA::ChildWindow> content_;
};

}  // namespace QV::Tessel
