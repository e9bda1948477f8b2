// The dialog manager: modal dialogs from an in-memory template, the dialog class "#32770" whose
// window procedure is DefDlgProcW, and the keyboard handling of IsDialogMessageW.
//
// What is emulated:
// - Templates: a DLGTEMPLATE on a DWORD boundary with no controls (cdit 0), no menu (0), the
//   dialog class (0) and a title; DS_SETFONT, a menu, a class or controls make the dialog fail
//   (-1, ERROR_INVALID_PARAMETER). cx and cy are the client area's size and x, y its top-left,
//   in dialog units (x * base width / 4, y * base height / 8, GetDialogBaseUnits: 8 by 16),
//   relative to the owner's client area (the screen without an owner). The window is that
//   client rectangle grown by the frame of the template's style; DS_MODALFRAME adds
//   WS_EX_DLGMODALFRAME. DS_CENTER centres the window in the work area of the owner's monitor
//   (the primary one without an owner).
// - Creation messages: the dialog procedure is installed at WM_NCCREATE and sees every message
//   from then on: WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, then WM_INITDIALOG.
//   The WM_GETMINMAXINFO that a sizing frame brings before WM_NCCREATE reaches only the
//   default processing. WM_INITDIALOG's answer would choose the focus among the controls; with
//   none it changes nothing.
// - The modal run: after WM_INITDIALOG the owner (its top-level window) is disabled when it was
//   enabled (WM_CANCELMODE, WM_ENABLE), the dialog is shown (WM_SHOWWINDOW, activation), and
//   the loop GetMessageW - IsDialogMessageW - TranslateMessage/DispatchMessageW serves every
//   window and timer of the thread. EndDialog ends it after the current message; WM_QUIT ends it
//   too (answer 0) and is posted again; so does the dialog's window going away. At the end the
//   owner is enabled again (WM_ENABLE) before the dialog is destroyed, so that it takes the
//   activation. EndDialog during WM_INITDIALOG ends the dialog before it is shown.
// - DefDlgProcW calls the dialog procedure first; FALSE means default processing, TRUE makes
//   DWLP_MSGRESULT the answer (WM_INITDIALOG and the item messages answer the procedure's value
//   itself). The default of WM_CLOSE posts WM_COMMAND(IDCANCEL), so an unhandled close box does
//   not destroy a modal dialog behind its manager's back.
// - IsDialogMessageW takes every message of the dialog and its children. Escape becomes
//   WM_COMMAND(IDCANCEL, lParam 0) unless the window with the key answers WM_GETDLGCODE with
//   DLGC_WANTALLKEYS; everything else is translated and dispatched. There are no controls, so
//   Tab, arrows and Enter have no dialog meaning.
#include "user32/UserState.h"

#include <cstring>

namespace platform::user32 {
namespace {

constexpr WORD kBaseWidth = 8;
constexpr WORD kBaseHeight = 16;
// The window byte after the three DWLP_* slots: the manager's record of a running dialog.
constexpr int kRecordSlot = 24;

// A modal dialog's run, on the stack of DialogBoxIndirectParamW for as long as the window lives.
struct DialogRun {
    bool ended = false;
    INT_PTR result = 0;
};

// What WM_NCCREATE of a dialog being made installs.
struct Creation {
    DLGPROC proc;
    DialogRun* run;
};

thread_local Creation* pendingCreation = nullptr;

struct Template {
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::u16string title;
};

WORD readWord(const BYTE*& p) {
    WORD w;
    std::memcpy(&w, p, sizeof w);
    p += sizeof w;
    return w;
}

bool parseTemplate(const DLGTEMPLATE* source, Template& out) {
    if (!source || reinterpret_cast<std::uintptr_t>(source) % sizeof(DWORD) != 0) return false;
    DLGTEMPLATE head;
    std::memcpy(&head, source, sizeof head);
    if (head.cdit != 0 || (head.style & DS_SETFONT)) return false;
    const BYTE* p = reinterpret_cast<const BYTE*>(source) + sizeof(DLGTEMPLATE);
    if (readWord(p) != 0 || readWord(p) != 0) return false;  // menu, class
    for (WORD c = readWord(p); c != 0; c = readWord(p)) out.title.push_back(static_cast<char16_t>(c));
    out.style = head.style;
    out.exStyle = head.dwExtendedStyle;
    out.x = head.x * kBaseWidth / 4;
    out.y = head.y * kBaseHeight / 8;
    out.cx = head.cx * kBaseWidth / 4;
    out.cy = head.cy * kBaseHeight / 8;
    return true;
}

bool isDialog(HWND hwnd) {
    UserState& s = state();
    std::lock_guard<std::recursive_mutex> g(s.mutex);
    Window* w = findWindow(hwnd);
    return w && w->cls && w->cls->system && w->cls->atom == 0x8002;
}

DialogRun* runOf(HWND hwnd) {
    if (!isDialog(hwnd)) return nullptr;
    return reinterpret_cast<DialogRun*>(GetWindowLongPtrW(hwnd, kRecordSlot));
}

// The window rectangle of the template's client rectangle, placed for the owner.
RECT placeDialog(const Template& t, DWORD style, DWORD exStyle, HWND owner) {
    POINT origin{0, 0};
    if (owner) ClientToScreen(owner, &origin);
    RECT r{origin.x + t.x, origin.y + t.y, origin.x + t.x + t.cx, origin.y + t.y + t.cy};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    if (!(t.style & DS_CENTER)) return r;
    RECT ownerRect{};
    if (owner) GetWindowRect(owner, &ownerRect);
    const RECT work = owner ? workAreaFor(ownerRect) : primaryWorkArea();
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int left = work.left + ((work.right - work.left) - width) / 2;
    const int top = work.top + ((work.bottom - work.top) - height) / 2;
    return RECT{left, top, left + width, top + height};
}

bool answersDirectly(UINT message) {
    return message == WM_INITDIALOG || message == WM_COMPAREITEM || message == WM_VKEYTOITEM ||
           message == WM_CHARTOITEM;
}

// The modal loop; false when the window went away or WM_QUIT came.
void runModalLoop(HWND dialog, DialogRun& run) {
    MSG msg;
    while (!run.ended && IsWindow(dialog)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (!got) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace
}  // namespace platform::user32

using namespace platform;
using namespace platform::user32;

LONG WINAPI GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(kBaseWidth, kBaseHeight)); }

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    Template t;
    if (!parseTemplate(hDialogTemplate, t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    HWND owner = nullptr;
    if (hWndParent) {
        if (!windowOrError(hWndParent)) return -1;
        owner = topLevelOf(hWndParent);
    }
    const DWORD style = t.style & ~WS_VISIBLE;
    const DWORD exStyle = t.exStyle | ((t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
    const RECT r = placeDialog(t, style, exStyle, owner);

    DialogRun run;
    Creation creation{lpDialogFunc, &run};
    Creation* const outer = pendingCreation;
    pendingCreation = &creation;
    HWND dialog = CreateWindowExW(exStyle, WC_DIALOG, t.title.c_str(), style, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, owner, nullptr, hInstance, &creation);
    pendingCreation = outer;
    if (!dialog) return -1;

    SendMessageW(dialog, WM_INITDIALOG, 0, dwInitParam);
    bool ownerDisabled = false;
    if (!run.ended && IsWindow(dialog)) {
        if (owner && IsWindowEnabled(owner)) {
            EnableWindow(owner, FALSE);
            ownerDisabled = true;
        }
        if (IsWindow(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
        runModalLoop(dialog, run);
    }
    if (ownerDisabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) {
        SetWindowLongPtrW(dialog, kRecordSlot, 0);
        DestroyWindow(dialog);
    }
    return run.result;
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_NCCREATE && pendingCreation && lParam &&
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams == pendingCreation && isDialog(hDlg)) {
        SetWindowLongPtrW(hDlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(pendingCreation->proc));
        SetWindowLongPtrW(hDlg, kRecordSlot, reinterpret_cast<LONG_PTR>(pendingCreation->run));
        pendingCreation = nullptr;
    }
    if (!isDialog(hDlg)) return DefWindowProcW(hDlg, Msg, wParam, lParam);
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC))) {
        const INT_PTR answer = proc(hDlg, Msg, wParam, lParam);
        if (answer) return answersDirectly(Msg) ? answer : GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
        if (!IsWindow(hDlg)) return 0;
    }
    switch (Msg) {
    case WM_CLOSE: PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); return 0;
    case WM_NCDESTROY: SetWindowLongPtrW(hDlg, kRecordSlot, 0); break;
    }
    return DefWindowProcW(hDlg, Msg, wParam, lParam);
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    DialogRun* run = runOf(hDlg);
    if (!run) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    run->ended = true;
    run->result = nResult;
    return TRUE;
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!lpMsg || !hDlg || !IsWindow(hDlg)) return FALSE;
    if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        const LRESULT code =
            SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg));
        if (lpMsg->wParam == VK_ESCAPE && !(code & DLGC_WANTALLKEYS)) {
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return TRUE;
        }
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}
