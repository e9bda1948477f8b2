#pragma once
// Where the parts of the menus the stand-in draws lie: one layout for the loop that runs them and
// the presenter that draws them.
#include "user32/MenuFace.h"
#include "user32/Presenter.h"

namespace platform::user32 {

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
