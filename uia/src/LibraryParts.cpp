// Steps of the library start whose parts have no more to do yet: the window classes and the
// cross-thread event window are made by their parts.
#include "DETAIL/LibraryParts.h"

#include "QV/UIA/FontManager.h"

namespace QV::UIA::DETAIL {

bool startFontCache() { return initFonts(); }

void stopFontCache() { releaseFonts(); }

bool registerWindowClasses() { return true; }
void unregisterWindowClasses() {}

bool createAsyncEventWindow() { return true; }
void destroyAsyncEventWindow() {}

}  // namespace QV::UIA::DETAIL
