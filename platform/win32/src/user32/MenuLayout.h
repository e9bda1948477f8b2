#pragma once
// The chrome the stand-in draws itself on a display (the menu bar, pop-up menus, captions where no
// window manager draws them, message boxes): its metrics in one place, the menus' types, and
// where the parts of the menus lie: one layout for the loop that runs them and the presenter
// that draws them.
#include <windows.h>

#include "user32/MenuFace.h"

#include <string>
#include <vector>

namespace platform::user32 {

// Menus on the display. A pop-up menu: a 1-pixel border, then rows of kMenuRowHeight
// (separators kMenuSeparatorHeight); text at kMenuTextInset, check marks in the inset on the
// left, a sub-menu's arrow in the one on the right; the width is the widest text plus
// 2 * kMenuTextInset, at least kMenuMinWidth. The menu bar is kMenuBarHeight high (SM_CYMENU),
// directly above the client area, its items kMenuBarItemPadding either side of their text.
constexpr int kMenuRowHeight = 22;
constexpr int kMenuSeparatorHeight = 8;
constexpr int kMenuTextInset = 24;
constexpr int kMenuMinWidth = 120;
constexpr int kMenuBarHeight = 20;
constexpr int kMenuBarItemPadding = 7;

// Text baselines from the top of the bar and of a menu row; a mnemonic is underlined by a line kMnemonicUnderline below the baseline.
constexpr int kMenuBarBaseline = 14;
constexpr int kMenuRowBaseline = 15;
constexpr int kMnemonicUnderline = 2;
// A separator's line: in the middle of its row, kMenuSeparatorInset in from the menu's sides.
constexpr int kMenuSeparatorInset = 4;
// A check mark's corner in its row and a sub-menu arrow's left edge from the menu's right side.
constexpr int kMenuCheckLeft = 7;
constexpr int kMenuCheckTop = 11;
constexpr int kMenuArrowFromRight = 14;

// A caption drawn where no window manager draws one: the title at kCaptionTextLeft, its baseline
// kCaptionBaselineBelowMiddle below the caption's middle, stopping kCaptionTextGap short of the
// close box or the right edge; the close box a square kCloseBoxInset in from the caption's
// edges, its cross kCloseCrossInset in from the box's and kCloseCrossThickness thick.
constexpr int kCaptionTextLeft = 6;
constexpr int kCaptionBaselineBelowMiddle = 5;
constexpr int kCaptionTextGap = 4;
constexpr int kCloseBoxInset = 3;
constexpr int kCloseCrossInset = 4;
constexpr int kCloseCrossThickness = 2;

// A message box: kBoxMargin around the text's lines (kBoxLineHeight apart) and the row of
// buttons at the bottom right, kBoxGap apart; at least kBoxMinWidth wide, and wide enough for its
// caption as a window manager titles it (window managers commonly take a 12-point face, 16
// pixels, larger than the box's own: the caption in bold is measured at kBoxCaptionPixelSize)
// with kBoxCaptionRoom beside it for the title bar's icon, window menu and buttons. Text
// baselines from the top of a line and of a button.
constexpr int kBoxMargin = 12;
constexpr int kBoxLineHeight = 18;
constexpr int kBoxGap = 8;
constexpr int kBoxMinWidth = 240;
constexpr int kBoxCaptionPixelSize = 16;
constexpr int kBoxCaptionRoom = 96;
constexpr int kBoxButtonWidth = 80;
constexpr int kBoxButtonHeight = 26;
constexpr int kBoxTextBaseline = 13;
constexpr int kBoxButtonBaseline = 17;

// An item's text as shown ("&&" an ampersand, "&x" underlines x, a tab two spaces) and the
// index in it of the underlined character (-1: none).
struct tMenuText {
    std::u16string shown;
    int mnemonic = -1;
};
struct tMenuRow {
    tMenuText text;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    bool subMenu = false;
    bool defaultItem = false;  // MFS_DEFAULT: drawn in bold
};
// One open pop-up menu: its top-left corner on the screen, its size and row tops (and the
// bottom of the last row), the lit row.
struct tMenuLevel {
    POINT at{};
    int width = 0;
    int height = 0;
    std::vector<int> tops;
    std::vector<tMenuRow> rows;
    int hot = -1;
};
struct tMenuBarItem {
    tMenuText text;
    bool enabled = true;
};
// What a menu loop shows: the bar of a window with its lit item (bar null: a pop-up menu of its
// own) and the open menus, the first one lowest. Nothing at all: the loop has ended.
struct tMenuPicture {
    HWND bar = nullptr;
    int barHot = -1;
    std::vector<tMenuLevel> levels;
    bool empty() const { return !bar && levels.empty(); }
};
// The pointer while a menu loop runs, in screen coordinates (keys come through the thread's
// queue).
struct tMenuInput {
    enum class eKind { Move, Press, Release } kind = eKind::Move;
    POINT at{};
};

tMenuText menuText(const std::u16string& raw);
// The character that chooses the item, in lower case; 0 when it has none.
char16_t mnemonicOf(const tMenuText& text);
char16_t lowerCase(char16_t c);

// The default item's text is bold.
MenuFace::eWeight weightOf(const tMenuRow& row);

// The menu's size and row tops (its corner left at 0, 0).
tMenuLevel layoutMenu(std::vector<tMenuRow> rows);
// Puts the menu's corner at `at` by the TPM_* alignment, kept on a screen of that size.
void placeMenu(tMenuLevel& level, POINT at, UINT flags, SIZE screen);
// The row at a point of the screen; -1 when the point is on none.
int menuRowAt(const tMenuLevel& level, POINT screen);
bool insideMenu(const tMenuLevel& level, POINT screen);

// The items' rectangles in the bar, from its top left corner.
std::vector<RECT> menuBarItemRects(const std::vector<tMenuBarItem>& items);

}  // namespace platform::user32
