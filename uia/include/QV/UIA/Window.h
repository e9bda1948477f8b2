#pragma once
// Windows: a small handle object that receives events (WindowBase and its classes) and an
// implementation behind it (DETAIL::WindowImpl) that owns the platform window. The slot order of
// WindowImpl is the contract between this library and the widget library.
#include "QV/GP/Rect.h"
#include "QV/GP/String.h"
#include "QV/UIA/EventTarget.h"

#include <windef.h>

#include <cstdint>

namespace QV::GP {
class Region;
}

namespace QV::UIA {

class DeviceContext;
class HMenu;
class WindowBase;

struct tPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct tSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Style flags of a window's creation.
enum class eWindowStyle : std::uint32_t {
    FixedSize = 1,
    SizingFrame = 2,       // dialogs
    PopupNoCaption = 8,    // dialogs
    SystemMenu = 0x10,     // dialogs
    Frameless = 0x80,
    AcceptsDrops = 0x400,
    ZoomItem = 0x20000,
    ToolbarItem = 0x40000,
};
constexpr std::uint32_t operator+(eWindowStyle s) { return static_cast<std::uint32_t>(s); }

// The creation description; owned by the caller.
class WindowParams {
public:
    enum eFlags : std::uint32_t {
        Size = 1,
        Position = 2,
        ClientSize = 4,
        ClientPosition = 8,
        Title = 0x10,
        BackgroundColour = 0x20,
        Parent = 0x40,
    };

    WindowParams() = default;
    WindowParams(const WindowParams&) = delete;
    WindowParams& operator=(const WindowParams&) = delete;
    ~WindowParams();

    // Takes every field of another description, its title included (when it has one).
    void assign(const WindowParams& other);
    // Grows the buffer to the text's length plus one when it is shorter; sets flag Title.
    void setTitle(const char16_t* text);
    const char16_t* getTitle() const { return title_; }

    std::uint32_t flags = 0;
    std::uint32_t styleFlags = 0;
    GP::Rect rect;
    std::uint32_t backgroundColour = 0;  // low 24 bits; 0 stands for the system window colour
    WindowBase* parent = nullptr;

private:
    char16_t* title_ = nullptr;
    std::size_t titleCapacity_ = 0;
};

// The saved placement of a window: state 0 hidden, 1 normal, 2 minimised, 3 maximised.
struct tWindowPlacement {
    std::int32_t state = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;
    std::int32_t minimizedX = 0;
    std::int32_t minimizedY = 0;
    std::int32_t layerCode = 0;
    std::int32_t layerIndex = 0;
};

namespace DETAIL {

class WindowImpl {
public:
    explicit WindowImpl(WindowBase& owner);
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;
    virtual ~WindowImpl();                                        // 0
    virtual bool isVisible() = 0;                                 // 1
    virtual DeviceContext* getDC() = 0;                           // 2
    virtual void releaseDC() = 0;                                 // 3
    virtual void setTitle(const char16_t* text) = 0;              // 4
    virtual void setMenuBar(const HMenu& menu) = 0;               // 5
    virtual void setIcon(bool ignored, int iconId) = 0;           // 6
    virtual void setCursor(HCURSOR cursor) = 0;                   // 7
    virtual void resetCursor() = 0;                               // 8
    virtual void show(bool visible) = 0;                          // 9
    virtual void bringToTop() = 0;                                // 10
    virtual void destroyWindow() = 0;                             // 11
    virtual void maximize();                                      // 12
    virtual void minimize();                                      // 13
    virtual void restore();                                       // 14
    virtual void zoom();                                          // 15
    virtual bool isZoomed();                                      // 16
    virtual bool isIconic();                                      // 17
    virtual bool isNormal();                                      // 18
    virtual bool isAtZoomSize();                                  // 19
    virtual void invalidate() = 0;                                // 20
    virtual void invalidateRect(const GP::Rect& rect) = 0;        // 21
    virtual void invalidateRegion(const GP::Region& region);      // 22
    virtual void update() = 0;                                    // 23
    virtual void getRect(GP::Rect& rect, bool client) = 0;        // 24
    virtual void setRect(const GP::Rect& rect, bool client) = 0;  // 25
    virtual void getPosition(tPoint& point, bool client);         // 26
    virtual void setPosition(const tPoint& point, bool client);   // 27
    virtual void getSize(tSize& size, bool client);               // 28
    virtual void setSize(const tSize& size, bool client);         // 29
    virtual void getNormalRect(GP::Rect& rect, bool client);      // 30
    virtual void setNormalRect(const GP::Rect& rect, bool client);  // 31
    virtual void getPlacement(tWindowPlacement& placement) = 0;   // 32
    virtual void setPlacement(const tWindowPlacement& placement) = 0;  // 33
    virtual void clientToScreenRect(GP::Rect& rect) = 0;          // 34
    virtual void clientToScreen(tPoint& point) = 0;               // 35
    virtual void captureMouse() = 0;                              // 36
    virtual bool releaseMouse() = 0;                              // 37
    virtual void setFocus() = 0;                                  // 38
    virtual bool reserved39() = 0;                                // 39: every implementation answers true
    virtual void reserved40() = 0;                                // 40: every implementation does nothing
    virtual void setModifiedMark(bool on) = 0;                    // 41
    // 42: the owner's dispatch with toApplication as extra; unhandled, the application's when
    // toApplication is set.
    virtual bool sendEvent(int event, void* data, bool toApplication);

    WindowBase& getOwner() const { return *owner_; }
    // The platform window, or null; Win32 implementations keep it.
    virtual HWND getHandle() const { return nullptr; }

    bool autoDelete = false;
    bool mouseCapture = false;
    std::int32_t dispatchDepth = 0;

protected:
    WindowBase* owner_;
};

}  // namespace DETAIL

class WindowBase : public EventTarget {
public:
    WindowBase();
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;
    // Deletes the implementation when it still has one.
    ~WindowBase() override;
    virtual void setCursor(HCURSOR cursor);  // 3
    virtual void resetCursor();              // 4

    void setAutoDelete(bool on);
    void enableMouseCapture();
    void destroyWindow();
    bool isVisible() const;
    void setIcon(bool flag, int id);
    void show(bool visible);
    void bringToTop();
    void invalidate();
    void invalidateRegion(const GP::Region& region);
    void setFocus();
    void getRect(GP::Rect& rect, bool client) const;
    void getSize(tSize& size, bool client) const;
    // Calls the implementation only when the size differs from the current one.
    void setSize(const tSize& size, bool client);
    void getPosition(tPoint& point, bool client) const;
    HWND getHandle() const;

    DETAIL::WindowImpl* getImpl() const { return impl_; }
    // Given by the creation; the implementation clears it when its platform window is gone.
    void setImpl(DETAIL::WindowImpl* impl) { impl_ = impl; }
    WindowBase* getParent() const { return parent_; }
    void setParent(WindowBase* parent) { parent_ = parent; }
    bool getAutoDelete() const { return autoDelete_; }
    bool getMouseCapture() const { return mouseCapture_; }

private:
    DETAIL::WindowImpl* impl_ = nullptr;
    WindowBase* parent_ = nullptr;
    bool autoDelete_ = false;
    bool mouseCapture_ = false;
};

class Window : public WindowBase {};

namespace DETAIL {

// The window object at the address `value`, when one exists in this process now, else null. The
// value is only compared with the addresses of live windows, never followed, so it may come from
// anywhere.
WindowBase* findLiveWindow(std::uint64_t value);

}  // namespace DETAIL

// A window whose close and destroy involve the application.
class MainWindow : public Window {
public:
    bool handleEvent(int event, void* data, std::intptr_t extra) override;
};

// The main window of a stand-alone program.
class StandaloneWindow : public MainWindow {
public:
    // Makes the Win32 window (frameless with style flag Frameless) and the application's main
    // window, with the application's menu bar when it has one.
    void create(const WindowParams& params);
};

// A window inside its parent's client area.
class ChildWindow : public Window {
public:
    // Makes the Win32 child window (visible, a tab stop, a control parent); without both a
    // size and a position it covers the parent's whole client area.
    void create(const WindowParams& params);
};

}  // namespace QV::UIA
