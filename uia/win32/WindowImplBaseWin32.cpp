// The Win32 side shared by every window implementation: creation of the Win32 window, the slots
// over it, the deferred deletion once the window is gone, and the coordinate conversions.
#include "DETAIL/WindowImplBaseWin32.h"

#include "QV/GP/Translator.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Cursors.h"
#include "QV/UIA/Menu.h"

namespace QV::UIA::DETAIL {
namespace {

// These masks select the extra system-menu items that onCreated adds.
constexpr std::uint32_t kStyleZoomItem = +eWindowStyle::ZoomItem;
constexpr std::uint32_t kStyleToolbarItem = +eWindowStyle::ToolbarItem;

HINSTANCE moduleInstance() {
    AppModule* module = AppModule::getInstance();
    return module ? module->getInstanceHandle() : nullptr;
}

// The top-left kept inside the primary work area.
POINT clampToWorkArea(POINT p) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Each coordinate is clamped to the work area's range. For example, a work area of 0 to 1920
    // turns x = 2500 into 1920, so only the top-left corner is kept on screen.
    return POINT{std::max(work.left, std::min(p.x, work.right)), std::max(work.top, std::min(p.y, work.bottom))};
}

}  // namespace

bool WindowImplBaseWin32::isVisible() { return IsWindowVisible(window_) != FALSE; }

void WindowImplBaseWin32::setWindowText() {
    // The asterisk appears only in the displayed text; title_ keeps the plain title.
    const GP::String text = modifiedMark_ ? title_ + u"*" : title_;
    SetWindowTextW(window_, text.c_str());
}

void WindowImplBaseWin32::setTitle(const char16_t* text) {
    title_ = text ? text : u"";
    setWindowText();
}

void WindowImplBaseWin32::setModifiedMark(bool on) {
    if (on == modifiedMark_) return;
    modifiedMark_ = on;
    // If no title was ever set, the current window text, up to 511 characters, becomes the base
    // title, so the mark is added to it rather than replacing it.
    if (title_.empty()) {
        char16_t buffer[512] = {};
        GetWindowTextW(window_, buffer, 512);
        title_ = buffer;
    }
    setWindowText();
}

void WindowImplBaseWin32::setMenuBar(const HMenu& menu) {
    // Child windows never get a menu bar.
    if (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CHILD) return;
    tSize client;
    // The client size is read before the menu changes. When no menu was there before, it is
    // restored afterwards. When a menu is replaced, the old handle is destroyed.
    getSize(client, true);
    HMENU old = GetMenu(window_);
    menu_ = menu.getHandle();
    SetMenu(window_, menu_);
    DrawMenuBar(window_);
    if (old)
        DestroyMenu(old);
    else
        setSize(client, true);  // the new menu bar must not shrink the client area
}

// The bool is ignored. The large icon loads at the default size and the small one at the system
// small-icon size; the large icon stands in if the small one fails to load.
void WindowImplBaseWin32::setIcon(bool, int iconId) {
    const HINSTANCE instance = moduleInstance();
    HICON large = LoadIconW(instance, MAKEINTRESOURCEW(iconId));
    if (!large) return;
    auto* small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : large));
}

void WindowImplBaseWin32::setCursor(HCURSOR cursor) {
    // cursor_ is remembered so that resetCursor acts only after a cursor has been set.
    cursor_ = cursor;
    SetCursor(cursor);
}

void WindowImplBaseWin32::resetCursor() {
    if (!cursor_) return;
    cursor_ = nullptr;
    SetCursor(getCursor(eCursor::Arrow));
}

void WindowImplBaseWin32::show(bool visible) { ShowWindow(window_, visible ? SW_SHOW : SW_HIDE); }
void WindowImplBaseWin32::bringToTop() { BringWindowToTop(window_); }

void WindowImplBaseWin32::destroyWindow() {
    // The handle itself is cleared later, when afterDelivery sees WM_NCDESTROY.
    if (window_) DestroyWindow(window_);
}

void WindowImplBaseWin32::maximize() { ShowWindow(window_, SW_MAXIMIZE); }
void WindowImplBaseWin32::minimize() { ShowWindow(window_, SW_MINIMIZE); }
void WindowImplBaseWin32::restore() { ShowWindow(window_, SW_RESTORE); }
bool WindowImplBaseWin32::isZoomed() { return IsZoomed(window_) != FALSE; }
bool WindowImplBaseWin32::isIconic() { return IsIconic(window_) != FALSE; }

// FALSE keeps the background from being erased before the repaint.
void WindowImplBaseWin32::invalidate() { InvalidateRect(window_, nullptr, FALSE); }

void WindowImplBaseWin32::invalidateRect(const GP::Rect& rect) {
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    InvalidateRect(window_, &r, FALSE);
}

void WindowImplBaseWin32::update() { UpdateWindow(window_); }

void WindowImplBaseWin32::clientToScreenRect(GP::Rect& rect) {
    // The two corners are converted separately, so the rectangle keeps its size.
    POINT a{rect.left, rect.top}, b{rect.right, rect.bottom};
    ClientToScreen(window_, &a);
    ClientToScreen(window_, &b);
    rect = GP::Rect{a.x, a.y, b.x, b.y};
}

void WindowImplBaseWin32::clientToScreen(tPoint& point) {
    POINT p{point.x, point.y};
    ClientToScreen(window_, &p);
    point = tPoint{p.x, p.y};
}

void WindowImplBaseWin32::captureMouse() {
    if (GetCapture() != window_) SetCapture(window_);
    // The flag is set even if this window already held the capture. releaseMouse always clears it
    // and reports whether this window held the capture.
    captured_ = true;
}

bool WindowImplBaseWin32::releaseMouse() {
    captured_ = false;
    if (GetCapture() != window_) return false;
    ReleaseCapture();
    return true;
}

void WindowImplBaseWin32::setFocus() { SetFocus(window_); }

void WindowImplBaseWin32::attach(HWND window) { window_ = window; }

LRESULT WindowImplBaseWin32::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window_, message, wParam, lParam);
}

// This base version lets DefWindowProcW handle WM_PAINT, which validates the update region.
LRESULT WindowImplBaseWin32::paint() { return defaultProc(WM_PAINT, 0, 0); }

void WindowImplBaseWin32::onCreated(const WindowParams& params) {
    if (!(params.styleFlags & (kStyleZoomItem | kStyleToolbarItem))) return;
    HMENU system = GetSystemMenu(window_, FALSE);
    // Nothing is added unless one of the two flags is set; position -1 with MF_BYPOSITION appends
    // a separator to the end of the system menu.
    InsertMenuW(system, static_cast<UINT>(-1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    GP::Translator& lib = GP::Translator::lib();
    if (params.styleFlags & kStyleToolbarItem)
        InsertMenuW(system, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, +eCommand::ShowToolbar,
                    lib.translate("Show &Toolbar").c_str());
    if (params.styleFlags & kStyleZoomItem)
        InsertMenuW(system, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, +eCommand::ZoomWindow,
                    lib.translate("&Zoom Window").c_str());
}

void WindowImplBaseWin32::createWindow(WindowImplBaseWin32* impl, const WindowParams& params, eWindowClass kind,
                                       DWORD style, DWORD exStyle) {
    // Only one creation may be in progress at a time. A creation that starts while another is
    // still running returns without making a window.
    if (creationPointer()) return;
    WindowBase& owner = impl->getOwner();
    impl->autoDelete = owner.getAutoDelete();
    impl->mouseCapture = owner.getMouseCapture();
    if (params.flags & WindowParams::BackgroundColour) impl->takeBackgroundColour(params.backgroundColour);

    WindowBase* parent = (params.flags & WindowParams::Parent) ? params.parent : nullptr;
    owner.setParent(parent);
    HWND parentWindow = parent ? parent->getHandle() : nullptr;
    // With an invalid parent handle no window is made, though the owner's parent is already set.
    if (parentWindow && !IsWindow(parentWindow)) return;
    // A child of the RTAS class makes its parent clip its children, so the parent's painting does
    // not cover it.
    if (parentWindow && kind == eWindowClass::RTASChild && (style & WS_CHILD))
        SetWindowLongPtrW(parentWindow, GWL_STYLE, GetWindowLongPtrW(parentWindow, GWL_STYLE) | WS_CLIPCHILDREN);

    int width = CW_USEDEFAULT, height = CW_USEDEFAULT;
    if (params.flags & WindowParams::Size) {
        width = params.rect.right - params.rect.left;
        height = params.rect.bottom - params.rect.top;
        if (params.flags & WindowParams::ClientSize) {
            // AdjustWindowRectEx grows the rectangle by the frame; the offset of 50 cancels out,
            // and only the width and height are kept. For example, a 400 x 300 client area with
            // 8-pixel borders and a 23-pixel caption gives 416 x 339. MDI children are measured
            // with the overlapped style and no extended style.
            RECT r{50, 50, 50 + width, 50 + height};
            if (exStyle & WS_EX_MDICHILD)
                AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
            else
                AdjustWindowRectEx(&r, style, FALSE, exStyle);
            width = r.right - r.left;
            height = r.bottom - r.top;
        }
    }
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (params.flags & WindowParams::Position) {
        POINT p{params.rect.left, params.rect.top};
        if (params.flags & WindowParams::ClientPosition) {
            // The client top-left becomes the window top-left: r.left and r.top move out by the
            // frame's left and top thickness.
            RECT r{p.x, p.y, p.x + 50, p.y + 50};
            AdjustWindowRectEx(&r, style, FALSE, exStyle);
            p = POINT{r.left, r.top};
        }
        // Only top-level windows are clamped, because a child's position is relative to its
        // parent.
        if (!(style & WS_CHILD)) p = clampToWorkArea(p);
        x = p.x;
        y = p.y;
    }
    const char16_t* name = u"";
    if (params.flags & WindowParams::Title) {
        // title_ owns the text, so name stays valid throughout CreateWindowExW.
        impl->title_ = params.getTitle() ? params.getTitle() : u"";
        name = impl->title_.c_str();
    }
    // The slot is set just before creation; dispatchWindowMessage binds the first message of the
    // new window to impl and clears the slot.
    creationPointer() = impl;
    HWND window = CreateWindowExW(exStyle, windowClassName(kind), name, style, x, y, width, height, parentWindow,
                                  nullptr, moduleInstance(), nullptr);
    // Creation counts as successful only if the new handle was bound to this implementation.
    // Otherwise onCreated is skipped.
    if (window && window == impl->window_) {
        impl->onCreated(params);
        return;
    }
    // An unused slot is cleared so that the guard at the start of createWindow does not block
    // later creations.
    if (creationPointer() == impl) creationPointer() = nullptr;
}

void WindowImplBaseWin32::afterDelivery(UINT message) {
    // On WM_NCDESTROY the implementation unbinds itself. It clears the user data and the handle,
    // lets subclasses free what belongs to the window, and detaches from its owner before any
    // deletion, so the owner never points at freed memory.
    if (message == WM_NCDESTROY && window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        attach(nullptr);
        onDetached();
        owner_->setImpl(nullptr);
        destroyed_ = true;
    }
    // Deletion waits until the handle is gone and no dispatch is in progress, because an outer
    // message handler that is still running may still use this object. autoDelete also deletes the
    // owner.
    if (!destroyed_ || window_ || dispatchDepth != 0) return;
    destroyed_ = false;
    if (autoDelete) delete owner_;
    delete this;
}

}  // namespace QV::UIA::DETAIL
