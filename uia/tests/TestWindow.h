/*
 * TestWindowImpl::create attaches the impl to its owner before the window exists and stores it in
 * the window's user data only after CreateWindowExW returns. Until then, and again once the
 * destructor clears that slot, proc passes every message to DefWindowProcW. Otherwise handle turns
 * WM_COMMAND into a Command event carrying the low word of wParam, and passes key and character
 * messages to the library's key helpers, which share the impl's pendingKey. RecordingWindow is the
 * owner side and keeps each event it receives.
 */
#pragma once
// A window implementation for tests: the Win32 geometry of the library over a stand-in window,
// with the slots that belong to the full implementation answered trivially, and a window
// procedure that hands key messages to the library's key handling.
#include "DETAIL/KeyInput.h"
#include "DETAIL/WindowImplBaseWin32.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Window.h"

#include <windows.h>

#include <vector>

// Records what reaches it.
class RecordingWindow : public QV::UIA::MainWindow {
public:
    // One received event: only the field that matches its kind is filled, and the others keep the
    // empty or zero values set in handleEvent.
    struct tSeen {
        int event;
        QV::UIA::KeyEventData key;
        std::u16string text;
        std::int32_t value;
    };
    std::vector<tSeen> seen;
    bool handle = false;
    QV::UIA::tSize zoomSize{0, 0};
    bool answerZoom = false;
    // Records first, so every event lands in seen, even one that is answered here or passed on to
    // MainWindow afterwards.
    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        tSeen s{event, {}, {}, 0};
        if (event == +QV::UIA::eEvent::KeyDown || event == +QV::UIA::eEvent::KeyUp)
            s.key = *static_cast<QV::UIA::KeyEventData*>(data);
        if (event == +QV::UIA::eEvent::Char) s.text = *static_cast<std::u16string*>(data);
        if (event == +QV::UIA::eEvent::WindowResized || event == +QV::UIA::eEvent::Command)
            s.value = *static_cast<std::int32_t*>(data);
        seen.push_back(s);
        // A zoom query is answered with zoomSize only while answerZoom is set; otherwise it falls
        // through like any other event.
        if (event == +QV::UIA::eEvent::WindowZoomSize && answerZoom) {
            *static_cast<QV::UIA::tSize*>(data) = zoomSize;
            return true;
        }
        // With handle set, every event is swallowed after being recorded, so MainWindow's own
        // handling never runs.
        if (handle) return true;
        return QV::UIA::MainWindow::handleEvent(event, data, extra);
    }
};

class TestWindowImpl : public QV::UIA::DETAIL::WindowImplBaseWin32 {
public:
    explicit TestWindowImpl(QV::UIA::WindowBase& owner) : WindowImplBaseWin32(owner) {}
    // The user-data slot is cleared first, so the messages DestroyWindow sends reach
    // DefWindowProcW through proc instead of a half-destroyed impl.
    ~TestWindowImpl() override {
        if (window_) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    // Creates the stand-in window with the given style and attaches it.
    static TestWindowImpl* create(QV::UIA::WindowBase& owner, DWORD style, RECT r, DWORD exStyle = 0) {
        // Registered on every creation: the stand-in's reset between tests forgets classes, and a
        // second registration of a known class only fails with ERROR_CLASS_ALREADY_EXISTS.
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"UiaTestWindow";
        RegisterClassW(&wc);
        auto* impl = new TestWindowImpl(owner);
        // setImpl runs before the window exists; messages sent during CreateWindowExW find no
        // pointer in the user data yet and go to DefWindowProcW.
        owner.setImpl(impl);
        HWND hwnd = CreateWindowExW(exStyle, u"UiaTestWindow", u"", style, r.left, r.top, r.right - r.left,
                                    r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        impl->attach(hwnd);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
        return impl;
    }
    static void forgetClass() {}

    bool isVisible() override { return IsWindowVisible(window_) != FALSE; }
    QV::UIA::DeviceContext* getDC() override { return nullptr; }
    void releaseDC() override {}
    void setTitle(const char16_t*) override {}
    void setMenuBar(const QV::UIA::HMenu&) override {}
    void setIcon(bool, int) override {}
    void setCursor(HCURSOR) override {}
    void resetCursor() override {}
    void show(bool visible) override { ShowWindow(window_, visible ? SW_SHOW : SW_HIDE); }
    void bringToTop() override { BringWindowToTop(window_); }
    void destroyWindow() override { DestroyWindow(window_); }
    void maximize() override { ShowWindow(window_, SW_MAXIMIZE); }
    void minimize() override { ShowWindow(window_, SW_MINIMIZE); }
    void restore() override { ShowWindow(window_, SW_RESTORE); }
    // A whole-window invalidation is recorded as the rectangle -1,-1,-1,-1, so tests can tell it
    // apart from invalidateRect entries.
    void invalidate() override { invalidated.push_back(QV::GP::Rect{-1, -1, -1, -1}); }
    void invalidateRect(const QV::GP::Rect& rect) override { invalidated.push_back(rect); }
    void update() override {}
    void captureMouse() override {}
    bool releaseMouse() override { return false; }
    void setFocus() override { SetFocus(window_); }
    bool reserved39() override { return true; }
    void reserved40() override {}
    void setModifiedMark(bool) override {}

    std::vector<QV::GP::Rect> invalidated;
    // The same member is handed to handleKeyDown and handleChar alike, so both see one value
    // across messages; it starts at 0.
    std::uint32_t pendingKey = 0;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* impl = reinterpret_cast<TestWindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!impl) return DefWindowProcW(hwnd, message, wParam, lParam);
        return deliver(impl, message, [&] { return handle(impl, hwnd, message, wParam, lParam); });
    }

    static LRESULT handle(TestWindowImpl* impl, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            // Only the low word carries the command id: for a wParam of 0x11092 the high word 1 is
            // dropped and 4242 is sent.
            std::uint32_t command = LOWORD(wParam);
            impl->sendEvent(+QV::UIA::eEvent::Command, &command, false);
            // Returns 0 whether or not the event was handled, so WM_COMMAND never reaches
            // DefWindowProcW.
            return 0;
        }
        {
            using namespace QV::UIA::DETAIL;
            // Bit 29 of lParam is the context code, which is set while Alt is held.
            const bool alt = (lParam & (1 << 29)) != 0;
            switch (message) {
            case WM_KEYDOWN:
                if (handleKeyDown(*impl, hwnd, impl->pendingKey, wParam, lParam, false)) return 0;
                break;
            case WM_SYSKEYDOWN:
                // A system key-down is handed on only for Alt with another key (Alt+F: alt is set
                // and wParam is 'F') or for F10; Alt pressed on its own falls through to
                // DefWindowProcW.
                if (((alt && wParam != VK_MENU) || wParam == VK_F10) &&
                    handleKeyDown(*impl, hwnd, impl->pendingKey, wParam, lParam, true))
                    return 0;
                break;
            case WM_KEYUP:
                if (handleKeyUp(*impl, wParam, lParam)) return 0;
                break;
            case WM_SYSKEYUP:
                if (((alt && wParam != VK_MENU) || wParam == VK_F10) && handleKeyUp(*impl, wParam, lParam)) return 0;
                break;
            case WM_CHAR:
                if (handleChar(*impl, impl->pendingKey, wParam)) return 0;
                break;
            }
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};
