#pragma once
// The standard cursors, loaded from the system's at the library's start.
#include <windef.h>

namespace QV::UIA {

enum class eCursor : int {
    Arrow,
    Cross,
    Hand,
    IBeam,
    No,
    SizeAll,
    SizeWE,
    SizeNS,
    SizeNWSE,
    SizeNESW,
    UpArrow,
    Wait,
    Count
};

// Loads the table once; always true.
bool registerCursors();
void releaseCursors();
// Null before registerCursors.
HCURSOR getCursor(eCursor cursor);

}  // namespace QV::UIA
