// Steps of the library start whose parts have no more to do yet: the font cache only keeps its
// started state, the window classes and the cross-thread event window are made by their parts.
#include "DETAIL/LibraryParts.h"

namespace QV::UIA::DETAIL {
namespace {

bool fontCacheStarted = false;

}  // namespace

bool startFontCache() {
    if (fontCacheStarted) return false;
    fontCacheStarted = true;
    return true;
}

void stopFontCache() { fontCacheStarted = false; }

bool registerWindowClasses() { return true; }
void unregisterWindowClasses() {}

bool createAsyncEventWindow() { return true; }
void destroyAsyncEventWindow() {}

}  // namespace QV::UIA::DETAIL
