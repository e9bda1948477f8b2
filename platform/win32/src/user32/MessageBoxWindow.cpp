// The message box as a window of the stand-in: made from a dialog template, so the dialog
// manager runs its modal loop and disables its owner; this file sizes it, paints it and turns
// the user's clicks and keys into its answer.
#include "user32/MessageBoxWindow.h"

#include "user32/MenuFace.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace platform::user32 {
namespace {

constexpr std::uint32_t kBoxBackground = 0xF2F2F2;
constexpr std::uint32_t kBoxInk = 0x000000;
constexpr std::uint32_t kBoxEdge = 0x8C8C8C;
constexpr std::uint32_t kBoxFocus = 0x3366CC;
constexpr std::uint32_t kBoxButtonFace = 0xE1E1E1;

const char16_t* labelOf(int id) {
    switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    case IDTRYAGAIN: return u"Try Again";
    case IDCONTINUE: return u"Continue";
    }
    return u"";
}

std::vector<std::u16string> linesOf(const std::u16string& text) {
    std::vector<std::u16string> lines(1);
    for (char16_t c : text) {
        if (c == u'\n') lines.emplace_back();
        else if (c != u'\r') lines.back().push_back(c);
    }
    return lines;
}

// What one shown box knows while it runs.
struct BoxRun {
    const tMessageBoxSpec* spec = nullptr;
    std::vector<std::u16string> lines;
    SIZE client{};
    int focus = 0;     // the button Return presses: the default one at first
    int pressed = -1;  // the button the left press went down on
    HWND box = nullptr;
    std::vector<HWND> disabled;  // the thread's windows a task-modal box disabled
};

// The client area fits the widest line, the row of buttons and the caption, which a window
// manager would otherwise cut short; dialog units are two pixels, so both sides are even.
SIZE clientSize(const std::vector<std::u16string>& lines, size_t buttons, const std::u16string& caption) {
    const int atFaceSize = MenuFace::get(MenuFace::eWeight::Bold).textWidth(caption);
    const int captionWidth = (atFaceSize * kBoxCaptionPixelSize + MenuFace::kPixelSize - 1) / MenuFace::kPixelSize;
    int widest = captionWidth + kBoxCaptionRoom - 2 * kBoxMargin;
    for (const auto& l : lines) widest = std::max(widest, MenuFace::get().textWidth(l));
    const int count = static_cast<int>(buttons);
    const int row = count * kBoxButtonWidth + (count - 1) * kBoxGap;
    const int width = std::max({kBoxMinWidth, widest + 2 * kBoxMargin, row + 2 * kBoxMargin});
    const int height = kBoxMargin + static_cast<int>(lines.size()) * kBoxLineHeight + kBoxMargin + kBoxButtonHeight + kBoxMargin;
    return SIZE{(width + 1) & ~1, (height + 1) & ~1};
}

RECT buttonRect(const BoxRun& run, int i) {
    const int count = static_cast<int>(run.spec->buttons.size());
    const int right = run.client.cx - kBoxMargin - (count - 1 - i) * (kBoxButtonWidth + kBoxGap);
    const int top = run.client.cy - kBoxMargin - kBoxButtonHeight;
    return RECT{right - kBoxButtonWidth, top, right, top + kBoxButtonHeight};
}

int buttonAt(const BoxRun& run, POINT p) {
    for (int i = 0; i < static_cast<int>(run.spec->buttons.size()); ++i) {
        const RECT r = buttonRect(run, i);
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
    }
    return -1;
}

// The box's whole picture, drawn into its surface.
void paint(HWND hwnd, const BoxRun& run) {
    const int w = run.client.cx, h = run.client.cy;
    std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h, kBoxBackground);
    auto fill = [&](const RECT& r, std::uint32_t c) {
        for (int y = std::max<int>(0, r.top); y < std::min<int>(r.bottom, h); ++y)
            std::fill(pixels.begin() + y * w + std::max<int>(0, r.left), pixels.begin() + y * w + std::min<int>(r.right, w), c);
    };
    MenuFace& face = MenuFace::get();
    for (size_t i = 0; i < run.lines.size(); ++i)
        face.draw(pixels.data(), w, w, h, kBoxMargin, kBoxMargin + static_cast<int>(i) * kBoxLineHeight + kBoxTextBaseline,
                  run.lines[i], kBoxInk);
    for (int i = 0; i < static_cast<int>(run.spec->buttons.size()); ++i) {
        const RECT r = buttonRect(run, i);
        const int edge = i == run.focus ? 2 : 1;
        fill(r, i == run.focus ? kBoxFocus : kBoxEdge);
        fill(RECT{r.left + edge, r.top + edge, r.right - edge, r.bottom - edge}, kBoxButtonFace);
        const std::u16string label = labelOf(run.spec->buttons[static_cast<size_t>(i)]);
        face.draw(pixels.data(), w, w, h, (r.left + r.right - face.textWidth(label)) / 2, r.top + kBoxButtonBaseline, label, kBoxInk);
    }
    std::shared_ptr<gdi32::Surface> surface;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        if (Window* win = findWindow(hwnd)) surface = win->surface;
    }
    if (!surface) return;
    const int rows = std::min(h, surface->height()), columns = std::min(w, surface->width());
    surface->draw(RECT{0, 0, columns, rows}, [&](const std::function<std::uint32_t*(int)>& row) {
        for (int y = 0; y < rows; ++y) std::copy_n(pixels.begin() + y * w, columns, row(y));
    });
}

// Escape and the close box answer Cancel, or OK where OK is the only button; else nothing.
int cancelAnswer(const tMessageBoxSpec& spec) {
    if (std::find(spec.buttons.begin(), spec.buttons.end(), IDCANCEL) != spec.buttons.end()) return IDCANCEL;
    if ((spec.type & MB_TYPEMASK) == MB_OK) return IDOK;
    return 0;
}

// The boxes running in the process, for the display's loss to end them.
struct RunningBoxes {
    std::mutex mutex;
    std::set<HWND> boxes;
};

RunningBoxes& runningBoxes() {
    static RunningBoxes* r = new RunningBoxes;  // never destroyed: boxes may run while main returns
    return *r;
}

// The windows the box disabled are enabled before it goes, so that activation returns to them.
void enableAgain(BoxRun& run) {
    for (HWND h : run.disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    run.disabled.clear();
}

void answer(HWND hwnd, BoxRun& run, int id) {
    if (!id) return;
    enableAgain(run);
    EndDialog(hwnd, id);
}

bool isButtonOf(const tMessageBoxSpec& spec, int id) {
    return std::find(spec.buttons.begin(), spec.buttons.end(), id) != spec.buttons.end();
}

BOOL CALLBACK disableOne(HWND hwnd, LPARAM lParam) {
    auto* run = reinterpret_cast<BoxRun*>(lParam);
    if (hwnd != run->box && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        run->disabled.push_back(hwnd);
    }
    return TRUE;
}

void moveFocus(HWND hwnd, BoxRun& run, int step) {
    const int count = static_cast<int>(run.spec->buttons.size());
    run.focus = (run.focus + step + count) % count;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The dialog manager centred the box on the work area; on a display it is centred on the part
// of it that the display shows.
void centreOnDisplay(HWND hwnd, HWND owner) {
    Presenter* p = presenter();
    if (!p) return;
    RECT box{}, ownerRect{};
    GetWindowRect(hwnd, &box);
    if (owner) GetWindowRect(owner, &ownerRect);
    RECT area = owner ? workAreaFor(ownerRect) : primaryWorkArea();
    const SIZE screen = p->screenSize();
    area.right = std::min<LONG>(area.right, screen.cx);
    area.bottom = std::min<LONG>(area.bottom, screen.cy);
    const int left = std::max<int>(0, (area.left + area.right - (box.right - box.left)) / 2);
    const int top = std::max<int>(0, (area.top + area.bottom - (box.bottom - box.top)) / 2);
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK boxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        auto* run = reinterpret_cast<BoxRun*>(lParam);
        centreOnDisplay(hwnd, GetWindow(hwnd, GW_OWNER));
        run->box = hwnd;
        {
            std::lock_guard<std::mutex> g(runningBoxes().mutex);
            runningBoxes().boxes.insert(hwnd);
        }
        if (!run->spec->owner && (run->spec->type & MB_MODEMASK) == MB_TASKMODAL) {
            EnumThreadWindows(GetCurrentThreadId(), disableOne, lParam);  // every other top-level one
            // Shown again or raised, a window it disabled stays below it, where the user sees
            // what keeps it from taking clicks.
            std::lock_guard<std::recursive_mutex> g(state().mutex);
            if (Window* w = findWindow(hwnd)) w->keptAbove = run->disabled;
        }
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> g(runningBoxes().mutex);
        runningBoxes().boxes.erase(hwnd);
        return FALSE;
    }
    auto* run = reinterpret_cast<BoxRun*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!run) return FALSE;
    switch (message) {
    case WM_ERASEBKGND: return TRUE;  // the paint covers everything
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        paint(hwnd, *run);
        EndPaint(hwnd, &ps);
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        run->pressed = buttonAt(*run, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        if (run->pressed >= 0) SetCapture(hwnd);
        return TRUE;
    case WM_LBUTTONUP: {
        const int pressed = std::exchange(run->pressed, -1);
        if (GetCapture() == hwnd) ReleaseCapture();
        // A click is a press and a release on the same button.
        if (pressed >= 0 && buttonAt(*run, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}) == pressed)
            answer(hwnd, *run, run->spec->buttons[static_cast<size_t>(pressed)]);
        return TRUE;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_RETURN: case VK_SPACE: answer(hwnd, *run, run->spec->buttons[static_cast<size_t>(run->focus)]); return TRUE;
        case VK_RIGHT: case VK_TAB: moveFocus(hwnd, *run, 1); return TRUE;
        case VK_LEFT: moveFocus(hwnd, *run, -1); return TRUE;
        }
        return FALSE;
    case WM_COMMAND: {
        // A button's click, as a button would send it, answers with the button; Escape and the
        // close box come as IDCANCEL from the dialog manager, which a box without Cancel answers
        // as it answers Escape.
        if (HIWORD(wParam) != BN_CLICKED) return TRUE;
        const int id = LOWORD(wParam);
        if (id == IDCANCEL) answer(hwnd, *run, cancelAnswer(*run->spec));
        else if (isButtonOf(*run->spec, id)) answer(hwnd, *run, id);
        return TRUE;
    }
    }
    return FALSE;
}

// A template of the box's size with its caption, on a DWORD boundary.
std::vector<DWORD> boxTemplate(const tMessageBoxSpec& spec, SIZE client) {
    DLGTEMPLATE head{};
    head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    head.dwExtendedStyle = (spec.type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? WS_EX_TOPMOST : 0;
    head.cx = static_cast<short>(client.cx / 2);  // dialog units: 8 by 16 base units, 2 pixels each
    head.cy = static_cast<short>(client.cy / 2);
    std::vector<WORD> words(sizeof head / sizeof(WORD));
    std::memcpy(words.data(), &head, sizeof head);
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    for (char16_t c : spec.caption) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    std::vector<DWORD> out((words.size() * sizeof(WORD) + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::memcpy(out.data(), words.data(), words.size() * sizeof(WORD));
    return out;
}

}  // namespace

int runMessageBoxWindow(const tMessageBoxSpec& spec) {
    if (spec.buttons.empty()) return 0;
    BoxRun run;
    run.spec = &spec;
    run.lines = linesOf(spec.text);
    run.client = clientSize(run.lines, spec.buttons.size(), spec.caption);
    run.focus = static_cast<int>(std::find(spec.buttons.begin(), spec.buttons.end(), spec.defaultButton) - spec.buttons.begin());
    if (run.focus >= static_cast<int>(spec.buttons.size())) run.focus = 0;
    const std::vector<DWORD> dialog = boxTemplate(spec, run.client);
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()), spec.owner,
                                                   boxProc, reinterpret_cast<LPARAM>(&run));
    enableAgain(run);  // the loop may have ended otherwise (WM_QUIT, the window destroyed)
    return result > 0 ? static_cast<int>(result) : 0;
}

void endMessageBoxesOfLostDisplay() {
    std::set<HWND> boxes;
    {
        std::lock_guard<std::mutex> g(runningBoxes().mutex);
        boxes = runningBoxes().boxes;
    }
    for (HWND box : boxes)
        runOnWindowThread(box, [box] {
            if (!IsWindow(box)) return;
            EndDialog(box, 0);
            PostMessageW(box, WM_NULL, 0, 0);  // the loop looks at the end once it takes a message
        });
}

}  // namespace platform::user32
