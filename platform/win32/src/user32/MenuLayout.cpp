// The menus' geometry from their texts and the menu face's widths.
#include "user32/MenuLayout.h"

#include "user32/MenuFace.h"

#include <algorithm>

namespace platform::user32 {

// An ampersand before another character is dropped; the first time that character is not an
// ampersand, its index in the shown text is the mnemonic. So "Save &As" gives 5, "&&" shows one
// ampersand, and a lone trailing ampersand stays.
tMenuText menuText(const std::u16string& raw) {
    tMenuText out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'&' && i + 1 < raw.size()) {
            ++i;
            if (raw[i] != u'&' && out.mnemonic < 0) out.mnemonic = static_cast<int>(out.shown.size());
        }
        if (raw[i] == u'\t') {
            out.shown += u"  ";
            continue;
        }
        out.shown.push_back(raw[i]);
    }
    return out;
}

char16_t lowerCase(char16_t c) {
    // Maps ASCII capitals and Latin-1 capitals 0xC0 to 0xDE (except the multiplication sign, 0xD7)
    // to the lower case 32 above.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    return c;
}

char16_t mnemonicOf(const tMenuText& text) {
    return text.mnemonic < 0 ? 0 : lowerCase(text.shown[static_cast<size_t>(text.mnemonic)]);
}

MenuFace::eWeight weightOf(const tMenuRow& row) {
    return row.defaultItem ? MenuFace::eWeight::Bold : MenuFace::eWeight::Regular;
}

tMenuLevel layoutMenu(std::vector<tMenuRow> rows) {
    tMenuLevel level;
    level.rows = std::move(rows);
    int widest = 0;
    // Starts below the top border. Tops holds one more entry than rows, the bottom of the last
    // row: row, separator, row gives 1, 23, 31, 53, and height 54.
    int y = 1;
    for (const tMenuRow& row : level.rows) {
        level.tops.push_back(y);
        y += row.separator ? kMenuSeparatorHeight : kMenuRowHeight;
        if (!row.separator) widest = std::max(widest, MenuFace::get(weightOf(row)).textWidth(row.text.shown));
    }
    level.tops.push_back(y);
    // A widest text of 60 gives 60 + 48 = 108, raised to 120.
    level.width = std::max(kMenuMinWidth, widest + 2 * kMenuTextInset);
    level.height = y + 1;
    return level;
}

void placeMenu(tMenuLevel& level, POINT at, UINT flags, SIZE screen) {
    if (flags & TPM_RIGHTALIGN) at.x -= level.width;
    else if (flags & TPM_CENTERALIGN) at.x -= level.width / 2;
    if (flags & TPM_BOTTOMALIGN) at.y -= level.height;
    else if (flags & TPM_VCENTERALIGN) at.y -= level.height / 2;
    // Min before max puts a menu wider than the screen at 0. A menu 120 wide at x 1900 on a
    // 1920-wide screen moves to 1800.
    at.x = std::max<LONG>(0, std::min<LONG>(at.x, screen.cx - level.width));
    at.y = std::max<LONG>(0, std::min<LONG>(at.y, screen.cy - level.height));
    level.at = at;
}

bool insideMenu(const tMenuLevel& level, POINT p) {
    return p.x >= level.at.x && p.x < level.at.x + level.width && p.y >= level.at.y && p.y < level.at.y + level.height;
}

int menuRowAt(const tMenuLevel& level, POINT p) {
    if (!insideMenu(level, p)) return -1;
    const int y = p.y - level.at.y;
    // Points on the top or bottom border lie in no interval and give -1.
    for (size_t i = 0; i + 1 < level.tops.size(); ++i)
        if (y >= level.tops[i] && y < level.tops[i + 1]) return static_cast<int>(i);
    return -1;
}

std::vector<RECT> menuBarItemRects(const std::vector<tMenuBarItem>& items) {
    std::vector<RECT> out;
    int x = 0;
    for (const tMenuBarItem& item : items) {
        // Always the regular weight; items sit edge to edge, so text widths 20 and 30 give [0, 34)
        // and [34, 78).
        const int w = MenuFace::get().textWidth(item.text.shown) + 2 * kMenuBarItemPadding;
        out.push_back(RECT{x, 0, x + w, kMenuBarHeight});
        x += w;
    }
    return out;
}

}  // namespace platform::user32
