// Steps of the library start whose parts have no more to do yet: the cross-thread event window
// is made by its part. The window classes are registered in win32/WindowClasses.cpp.
#include "DETAIL/LibraryParts.h"

#include "QV/UIA/FontManager.h"

namespace QV::UIA::DETAIL {

bool startFontCache() { return initFonts(); }

void stopFontCache() { releaseFonts(); }

bool createAsyncEventWindow() { return true; }
void destroyAsyncEventWindow() {}

}  // namespace QV::UIA::DETAIL
