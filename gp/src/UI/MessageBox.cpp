#include "QV/GP/MessageBox.h"

#include "QV/GP/Init.h"

#include <windows.h>

namespace QV::GP {

namespace {

using Result = eMessageBoxResult;

UINT buttonStyle(eMessageBoxButtons buttons, Result preferred) {
    switch (buttons) {
    case eMessageBoxButtons::OkCancel: return MB_OKCANCEL | (preferred == Result::Cancel ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    case eMessageBoxButtons::YesNo: return MB_YESNO | (preferred == Result::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    case eMessageBoxButtons::YesNoCancel:
        return MB_YESNOCANCEL |
               (preferred == Result::Cancel ? MB_DEFBUTTON3 : preferred == Result::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    case eMessageBoxButtons::RetryCancel:
        return MB_RETRYCANCEL | (preferred == Result::Cancel ? MB_DEFBUTTON2 : MB_DEFBUTTON1);
    case eMessageBoxButtons::AbortRetryIgnore:
        return MB_ABORTRETRYIGNORE |
               (preferred == Result::Retry ? MB_DEFBUTTON2 : preferred == Result::Ignore ? MB_DEFBUTTON3 : MB_DEFBUTTON1);
    default: return MB_OK;
    }
}

UINT iconStyle(eMessageBoxIcon icon) {
    switch (icon) {
    case eMessageBoxIcon::Error: return MB_ICONHAND;
    case eMessageBoxIcon::Warning: return MB_ICONEXCLAMATION;
    case eMessageBoxIcon::Question: return MB_ICONQUESTION;
    case eMessageBoxIcon::Information: return MB_ICONASTERISK;
    default: return 0;
    }
}

Result resultOf(int answer) {
    switch (answer) {
    case IDCANCEL: return Result::Cancel;
    case IDABORT: return Result::Abort;
    case IDRETRY: return Result::Retry;
    case IDIGNORE: return Result::Ignore;
    case IDYES: return Result::Yes;
    case IDNO: return Result::No;
    default: return Result::Ok;  // IDOK, and a box that failed to appear
    }
}

}  // namespace

eMessageBoxResult showMessageBox(const String& text, eMessageBoxButtons buttons, eMessageBoxResult defaultButton,
                                 eMessageBoxIcon icon, const char16_t* caption) {
    UINT style = MB_SETFOREGROUND | MB_TASKMODAL | buttonStyle(buttons, defaultButton) | iconStyle(icon);
    return resultOf(MessageBoxW(nullptr, text.c_str(), caption ? caption : applicationName().c_str(), style));
}

}  // namespace QV::GP
