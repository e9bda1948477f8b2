// Modal dialogs: the template built from the creation description, the owner search, the run
// through the dialog manager, and the dialog and subclass procedures.
#include "DETAIL/DialogImplWin32.h"

#include "QV/UIA/AppModule.h"
#include "QV/UIA/Dialog.h"
#include "QV/UIA/Events.h"

#include <algorithm>

namespace QV::UIA {
namespace {

using DETAIL::DialogImplWin32;

HINSTANCE moduleInstance() {
    AppModule* module = AppModule::getInstance();
    return module ? module->getInstanceHandle() : nullptr;
}

// The template of a dialog without controls, menu or font, in the dialog class; on a DWORD
// boundary as the dialog manager wants it.
struct alignas(4) tDialogTemplate {
    DLGTEMPLATE head{};
    WORD menu = 0;
    WORD windowClass = 0;
    char16_t title[256] = {};
};

// At most 255 characters, never ending between the halves of a surrogate pair.
std::size_t titleLength(const char16_t* title) {
    std::size_t length = std::char_traits<char16_t>::length(title);
    if (length <= 255) return length;
    length = 255;
    if (title[254] >= 0xD800 && title[254] <= 0xDBFF) --length;
    return length;
}

void buildTemplate(const WindowParams& params, WindowBase* parent, tDialogTemplate& t) {
    DWORD style = DS_CENTER;
    style |= (params.styleFlags & +eWindowStyle::PopupNoCaption) ? WS_POPUP : WS_CAPTION;
    if (!(params.styleFlags & +eWindowStyle::Frameless))
        style |= (params.styleFlags & +eWindowStyle::SizingFrame) ? WS_THICKFRAME : DS_MODALFRAME;
    if (params.styleFlags & +eWindowStyle::SystemMenu) style |= WS_SYSMENU;
    if (params.flags & WindowParams::Position) style &= ~DS_CENTER;
    t.head.style = style;
    t.head.dwExtendedStyle = 0;
    t.head.cdit = 0;

    const LONG units = GetDialogBaseUnits();
    const int baseWidth = LOWORD(units), baseHeight = HIWORD(units);
    if (params.flags & WindowParams::Position) {
        tPoint origin{0, 0};
        if (parent && parent->getImpl()) parent->getImpl()->getPosition(origin, true);
        t.head.x = static_cast<short>((params.rect.left - origin.x) * 4 / baseWidth);
        t.head.y = static_cast<short>((params.rect.top - origin.y) * 8 / baseHeight);
    }
    int cx = 100, cy = 100;
    if (params.flags & WindowParams::Size) {
        cx = (params.rect.right - params.rect.left) * 4 / baseWidth;
        cy = (params.rect.bottom - params.rect.top) * 8 / baseHeight;
        if (!(params.flags & WindowParams::ClientSize)) {
            RECT r{0, 0, cx, cy};
            AdjustWindowRectEx(&r, style, FALSE, 0);
            cx = r.right - r.left;
            cy = r.bottom - r.top;
        }
    }
    t.head.cx = static_cast<short>(cx);
    t.head.cy = static_cast<short>(cy);
    if ((params.flags & WindowParams::Title) && params.getTitle()) {
        const std::size_t length = titleLength(params.getTitle());
        std::copy(params.getTitle(), params.getTitle() + length, t.title);
    }
}

// The owner when the parent has no window: the thread's windows without a parent; the first
// that is not a pop-up wins, else the last pop-up seen.
BOOL CALLBACK considerOwner(HWND window, LPARAM lParam) {
    if (GetParent(window)) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = window;
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP) ? TRUE : FALSE;
}

HWND findOwner(WindowBase* parent) {
    HWND owner = parent ? parent->getHandle() : nullptr;
    if (owner && IsWindow(owner)) return owner;
    owner = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), considerOwner, reinterpret_cast<LPARAM>(&owner));
    return owner;
}

INT_PTR CALLBACK answerNothing(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

Dialog::~Dialog() {
    if (auto* impl = dynamic_cast<DialogImplWin32*>(getImpl())) impl->destroyForDeletedOwner();
}

bool Dialog::handleEvent(int event, void* data, std::intptr_t) {
    if (event == +eEvent::WindowCloseRequest) {
        if (data) *static_cast<bool*>(data) = (permissions & MayClose) != 0;
        return true;
    }
    if (event == +eEvent::DialogCancel) {
        if (data) *static_cast<bool*>(data) = (permissions & MayCancel) != 0;
        return true;
    }
    return false;
}

bool Dialog::runModal(const WindowParams& params) {
    WindowBase* parent = (params.flags & WindowParams::Parent) ? params.parent : nullptr;
    DialogImplWin32*& creation = DETAIL::dialogCreationPointer();
    if (creation) return false;
    auto* impl = new DialogImplWin32(*this);
    setImpl(impl);
    impl->autoDelete = getAutoDelete();
    impl->mouseCapture = getMouseCapture();
    impl->thread = GetCurrentThreadId();
    setParent(parent);
    const HWND owner = findOwner(parent);
    if (!owner) {
        setImpl(nullptr);
        delete impl;
        return false;
    }
    tDialogTemplate t;
    buildTemplate(params, parent, t);
    creation = impl;
    const INT_PTR answer =
        DialogBoxIndirectParamW(moduleInstance(), &t.head, owner, DialogImplWin32::dialogProc, 0);
    // From here on this dialog may be gone; only an implementation that never met its window is
    // still this dialog's to clean up.
    const bool neverAttached = creation == impl;
    creation = nullptr;
    if (answer != -1) return true;
    if (neverAttached) {
        setImpl(nullptr);
        delete impl;
    }
    return false;
}

void Dialog::endModal() {
    if (getImpl()) EndDialog(getImpl()->getHandle(), 1);
}

namespace DETAIL {

DialogImplWin32*& dialogCreationPointer() {
    static DialogImplWin32* pointer = nullptr;
    return pointer;
}

bool DialogImplWin32::sendEvent(int event, void* data, bool toApplication) {
    if (ownerGone_) return false;
    return WindowImplBaseWin32::sendEvent(event, data, toApplication);
}

LRESULT DialogImplWin32::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (previous_) return CallWindowProcW(previous_, window_, message, wParam, lParam);
    return DefWindowProcW(window_, message, wParam, lParam);
}

void DialogImplWin32::destroyForDeletedOwner() {
    ownerGone_ = true;
    autoDelete = false;
    if (window_) DestroyWindow(window_);
}

INT_PTR CALLBACK DialogImplWin32::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogImplWin32* impl;
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == subclassProc) {
        impl = reinterpret_cast<DialogImplWin32*>(GetWindowLongPtrW(window, DWLP_USER));
        if (!impl || impl->window_ != window) return FALSE;
    } else {
        impl = dialogCreationPointer();
        if (!impl) return FALSE;
        dialogCreationPointer() = nullptr;
        impl->attach(window);
        impl->previous_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
        SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(impl));
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc));
    }
    switch (message) {
    case WM_INITDIALOG:
        impl->sendEvent(+eEvent::WindowCreated, nullptr, false);
        return FALSE;  // no default focus
    case WM_CLOSE: {
        bool mayClose = true;
        if (impl->sendEvent(+eEvent::WindowCloseRequest, &mayClose, false) && mayClose) EndDialog(window, 1);
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    case WM_COMMAND: {
        if (LOWORD(wParam) != IDCANCEL || lParam != 0) return FALSE;
        bool mayCancel = true;
        if (impl->sendEvent(+eEvent::DialogCancel, &mayCancel, false) && mayCancel) EndDialog(window, 1);
        return TRUE;
    }
    case WM_SHOWWINDOW:
        if (wParam == TRUE && GetFocus() != window) SetFocus(window);
        return FALSE;
    }
    return FALSE;
}

LRESULT CALLBACK DialogImplWin32::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* impl = reinterpret_cast<DialogImplWin32*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!impl) return DefDlgProcW(window, message, wParam, lParam);
    return deliver(impl, message, [&] {
        const LRESULT result = impl->handleMessage(message, wParam, lParam);
        if (message == WM_NCDESTROY) impl->detachAtNcDestroy(window);
        return result;
    });
}

LRESULT DialogImplWin32::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY: sendEvent(+eEvent::WindowDestroyed, nullptr, false); break;
    case WM_SIZE: {
        const LRESULT result = defaultProc(message, wParam, lParam);
        std::int32_t kind = 0;
        sendEvent(+eEvent::WindowResized, &kind, false);
        return result;
    }
    case WM_ACTIVATE:
        if (wParam == 0) return 0;
        break;
    case WM_KILLFOCUS: sendEvent(+eEvent::WindowFocusLost, nullptr, false); break;
    case WM_CANCELMODE:
        sendEvent(+eEvent::WindowCaptureLost, nullptr, false);
        sendEvent(+eEvent::WindowFocusLost, nullptr, false);
        break;
    case WM_CAPTURECHANGED: sendEvent(+eEvent::WindowCaptureLost, nullptr, false); break;
    case WM_GETMINMAXINFO: return windowProc(this, message, wParam, lParam);
    }
    return defaultProc(message, wParam, lParam);
}

void DialogImplWin32::detachAtNcDestroy(HWND window) {
    SetWindowLongPtrW(window, DWLP_USER, 0);
    SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(answerNothing));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_ ? previous_ : DefWindowProcW));
    previous_ = nullptr;
    if (!window_) return;
    if (owner_->getImpl() == this) owner_->setImpl(nullptr);
    attach(nullptr);
    destroyed_ = true;
}

}  // namespace DETAIL
}  // namespace QV::UIA
