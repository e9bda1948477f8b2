// Steps of the library start that belong to other parts: the font cache and the cross-thread
// event window. The window classes are registered in win32/WindowClasses.cpp.
#include "DETAIL/LibraryParts.h"

#include "QV/UIA/AsyncEventDispatcher.h"
#include "QV/UIA/FontManager.h"

namespace QV::UIA::DETAIL {

bool startFontCache() { return initFonts(); }

void stopFontCache() { releaseFonts(); }

bool createAsyncEventWindow() { return AsyncEventDispatcher::instance().create(); }
void destroyAsyncEventWindow() { AsyncEventDispatcher::instance().destroy(); }

}  // namespace QV::UIA::DETAIL
