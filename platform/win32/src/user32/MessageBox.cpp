// Message boxes without a display: caption and text go to standard error, and the box answers
// at once with the next scripted answer or its default button. On a display, unless a test
// scripted the answer, the box is a modal window of the stand-in and the user answers it.

#include <winbase.h>
#include <winuser.h>

#include "platform/Text.h"
#include "platform/testing/messagebox.h"
#include "user32/MessageBoxWindow.h"
#include "user32/Presenter.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

using platform::testing::MessageBoxRecord;

namespace {

struct Buttons {
    std::vector<int> ids;  // in their order on the box
    bool hasCancel() const {
        for (int id : ids)
            if (id == IDCANCEL) return true;
        return false;
    }
};

// Empty for an unknown button set.
Buttons buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {{IDOK}};
        case MB_OKCANCEL:
            return {{IDOK, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, IDRETRY, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{IDYES, IDNO, IDCANCEL}};
        case MB_YESNO:
            return {{IDYES, IDNO}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, IDCANCEL}};
        case MB_CANCELTRYCONTINUE:
            return {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
        default:
            return {};
    }
}

// A default-button selection past the last button selects the first.
int defaultButton(const Buttons& buttons, UINT type) {
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.ids.size() ? buttons.ids[index] : buttons.ids.front();
}

struct State {
    std::mutex mutex;
    std::deque<int> script;
    std::vector<MessageBoxRecord> record;
};

State& state() {
    static State s;
    return s;
}

[[noreturn]] void badScript(int answer) {
    std::fprintf(stderr, "MessageBoxW: scripted answer %d is not a button of the box\n", answer);
    std::abort();
}

// Takes scripted answers until one closes the box.
int answer(State& s, const Buttons& buttons, UINT type) {
    while (!s.script.empty()) {
        const int next = s.script.front();
        s.script.pop_front();
        if (next == platform::testing::kDefaultButton) return defaultButton(buttons, type);
        if (next == platform::testing::kEscape) {
            if (buttons.hasCancel()) return IDCANCEL;
            if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
            continue;
        }
        for (int id : buttons.ids)
            if (id == next) return id;
        badScript(next);
    }
    return defaultButton(buttons, type);
}

}  // namespace

void platform::testing::scriptMessageBox(int answer) {
    std::lock_guard<std::mutex> g(state().mutex);
    state().script.push_back(answer);
}

std::vector<MessageBoxRecord> platform::testing::messageBoxes() {
    std::lock_guard<std::mutex> g(state().mutex);
    return state().record;
}

void platform::testing::resetMessageBoxes() {
    std::lock_guard<std::mutex> g(state().mutex);
    state().script.clear();
    state().record.clear();
}

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    const Buttons buttons = buttonsOf(uType);
    if (buttons.ids.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string text = lpText ? lpText : u"";
    const std::u16string caption = lpCaption ? lpCaption : u"Error";  // the system's default caption
    State& s = state();
    platform::user32::Presenter* p = platform::user32::presenterAskedFor();
    bool scripted;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        scripted = !s.script.empty();
    }
    if (p && !scripted) {
        if (hWnd && !IsWindow(hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        const int id = platform::user32::runMessageBoxWindow(
            {hWnd, uType, text, caption, buttons.ids, defaultButton(buttons, uType)});
        std::lock_guard<std::mutex> g(s.mutex);
        s.record.push_back({text, caption, uType, id});
        return id;
    }
    std::fprintf(stderr, "[%s]\n%s\n", platform::utf16ToUtf8(caption).c_str(),
                 platform::utf16ToUtf8(text).c_str());
    std::fflush(stderr);
    std::lock_guard<std::mutex> g(s.mutex);
    const int id = answer(s, buttons, uType);
    s.record.push_back({text, caption, uType, id});
    return id;
}
