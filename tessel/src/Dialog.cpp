/*
 * A modal dialog that hosts a widget tree in a child content window. setContent hands the root
 * widget to that window, and runModal sizes the dialog from the root widget when the caller gives
 * no size. When the dialog's window is created, the content window is made to fill the client
 * area. Resizes keep the content window at the client size. A fixed set of window events goes to
 * the content window as well as to the base dialog.
 */
#include "QV/Tessel/Dialog.h"

#include "QV/UIA/Events.h"

namespace QV::Tessel {

Dialog::Dialog() = default;

Dialog::~Dialog() {
    // Destroying the dialog's window would take the content's window with it after the content
    // is gone; so the content's window goes now.
    content_.destroyWindow();
}

void Dialog::setContent(Widget* widget, const GP::String& id, bool owned) { content_.setRootWidget(widget, id, owned); }

void Dialog::relayoutContent() {
    if (Widget* root = content_.getRootWidget()) root->invalidateStyle();
    content_.layoutNow();
}

// The caller's params are copied, so they stay unchanged. Without an explicit Size, the root
// widget's size becomes the client rectangle. Any zero or negative extent then falls back to
// kDefaultWidth or kDefaultHeight.
bool Dialog::runModal(const UIA::WindowParams& params) {
    UIA::WindowParams sized;
    sized.assign(params);
    GP::Rect& rect = sized.rect;
    if (!(sized.flags & UIA::WindowParams::Size)) {
        const Widget* root = content_.getRootWidget();
        // With no root widget the size is zero, and the checks below turn that into the default
        // width and height.
        const tSize size = root ? root->getSize() : tSize{};
        rect.right = rect.left + size.width;
        rect.bottom = rect.top + size.height;
        sized.flags |= UIA::WindowParams::Size | UIA::WindowParams::ClientSize;
    }
    // These checks also cover an explicit Size whose rectangle is empty or inverted. For example,
    // left 10 and right 5 becomes right = 10 + kDefaultWidth.
    if (rect.right - rect.left <= 0) rect.right = rect.left + kDefaultWidth;
    if (rect.bottom - rect.top <= 0) rect.bottom = rect.top + kDefaultHeight;
    return UIA::Dialog::runModal(sized);
}

// Runs once the dialog window exists. The content window becomes a child at the client origin with
// the client's full size, and it takes the focus.
void Dialog::createContent() {
    UIA::tSize client;
    getSize(client, true);
    UIA::WindowParams params;
    params.flags = UIA::WindowParams::Size | UIA::WindowParams::Position | UIA::WindowParams::Parent;
    params.rect = GP::Rect{0, 0, client.width, client.height};
    params.parent = this;
    content_.create(params);
    content_.setFocus();
    invalidate();
}

// The base dialog always handles the event first, and its result is returned. For the listed
// events the content window also gets the event, and a true from either handler counts.
bool Dialog::handleEvent(int event, void* data, std::intptr_t extra) {
    const bool base = UIA::Dialog::handleEvent(event, data, extra);
    switch (event) {
    case +UIA::eEvent::WindowCreated:
        createContent();
        return base;
    case +UIA::eEvent::WindowResized: {
        UIA::tSize client;
        getSize(client, true);
        // The qualified call goes straight to WindowBase's setSize, whatever setSize the content
        // window's own type declares.
        content_.UIA::WindowBase::setSize(client, true);
        return base;
    }
    case +UIA::eEvent::WindowCaptureLost:
    case +UIA::eEvent::WindowFocusLost:
    case +UIA::eEvent::WindowMinMaxSize:
    case +UIA::eEvent::WindowZoomSize:
    case +UIA::eEvent::WindowCloseRequest:
    case +UIA::eEvent::DialogCancel: {
        // The content window is dispatched to whatever the base returned, so both always see these
        // events.
        const bool content = content_.dispatch(event, data, extra);
        return base || content;
    }
    default:
        return base;
    }
}

}  // namespace QV::Tessel
