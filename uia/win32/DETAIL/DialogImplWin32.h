#pragma once
// The Win32 side of a modal dialog: the dialog procedure given to the dialog manager, which
// attaches the implementation at the first message it sees and subclasses the window, and the
// subclass procedure that turns the dialog's messages into the library's events.
#include "DETAIL/WindowImplBaseWin32.h"

namespace QV::UIA::DETAIL {

class DialogImplWin32 : public WindowImplBaseWin32 {
public:
    using WindowImplBaseWin32::WindowImplBaseWin32;

    DeviceContext* getDC() override { return nullptr; }                  // 2
    void releaseDC() override {}                                         // 3
    void show(bool) override {}                                          // 9
    void bringToTop() override {}                                        // 10
    void destroyWindow() override {}                                     // 11: dialogs end by EndDialog
    void maximize() override {}                                          // 12
    void minimize() override {}                                          // 13
    void restore() override {}                                           // 14
    void getNormalRect(GP::Rect& rect, bool) override { rect = GP::Rect{}; }  // 30
    void setNormalRect(const GP::Rect&, bool) override {}                // 31
    bool sendEvent(int event, void* data, bool toApplication) override;  // 42
    // The saved procedure of the dialog manager, else DefWindowProcW.
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The procedure given to DialogBoxIndirectParamW.
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The procedure that replaces the dialog manager's window procedure.
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The owner is being deleted: its window goes now, without events to it and without
    // deleting it again.
    void destroyForDeletedOwner();

    DWORD thread = 0;  // the thread that runs the dialog

private:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void detachAtNcDestroy(HWND window);

    WNDPROC previous_ = nullptr;
    bool ownerGone_ = false;
};

// The implementation whose dialog is being created (null otherwise); one at a time.
DialogImplWin32*& dialogCreationPointer();

}  // namespace QV::UIA::DETAIL
