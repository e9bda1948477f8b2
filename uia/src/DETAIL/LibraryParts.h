#pragma once
// The start and stop steps of the library's parts that Init_UIA and Deinit_UIA run.

namespace QV::UIA::DETAIL {

// The font cache: a second start fails.
bool startFontCache();
void stopFontCache();
// The five window classes; a failure unregisters the ones registered before it.
bool registerWindowClasses();
void unregisterWindowClasses();
// The message-only window of the cross-thread event dispatcher.
bool createAsyncEventWindow();
void destroyAsyncEventWindow();

}  // namespace QV::UIA::DETAIL
