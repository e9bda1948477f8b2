#include "QV/UIA/Cursors.h"

#include <windows.h>

#include <array>
#include <memory>
#include <vector>

namespace QV::UIA {
namespace {

struct CursorTable {
    std::array<HCURSOR, static_cast<size_t>(eCursor::Count) + 1> handles{};  // ends with an empty handle
    bool registered = false;
    // Cursor objects the library made itself; a registration releases its own entries, from its
    // mark to the end. The standard cursors belong to the system and add none.
    std::vector<std::unique_ptr<HCURSOR>> owned;
    size_t mark = 0;
};

CursorTable& table() {
    static CursorTable t;
    return t;
}

}  // namespace

bool registerCursors() {
    CursorTable& t = table();
    if (t.registered) return true;
    static LPCWSTR const ids[] = {IDC_ARROW,  IDC_CROSS,  IDC_HAND,    IDC_IBEAM,   IDC_NO,      IDC_SIZEALL,
                                  IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, IDC_UPARROW, IDC_WAIT};
    for (size_t i = 0; i < std::size(ids); ++i) t.handles[i] = LoadCursorW(nullptr, ids[i]);
    t.mark = t.owned.size();
    t.registered = true;
    return true;
}

void releaseCursors() {
    CursorTable& t = table();
    if (!t.registered) return;
    t.owned.resize(t.mark);
    t.registered = false;
}

HCURSOR getCursor(eCursor cursor) {
    const auto index = static_cast<size_t>(cursor);
    return index < table().handles.size() ? table().handles[index] : nullptr;
}

}  // namespace QV::UIA
