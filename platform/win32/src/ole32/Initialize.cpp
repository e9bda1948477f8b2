// COM and OLE start-up are counted per thread; there are no apartments to set up here.
#include "ole32/Apartment.h"

#include <ole2.h>

namespace {
thread_local int comCount = 0;
thread_local int oleCount = 0;
}  // namespace

bool platform::win32::comInitializedOnThisThread() { return comCount > 0; }
bool platform::win32::oleInitializedOnThisThread() { return oleCount > 0; }

HRESULT WINAPI CoInitialize(LPVOID) { return ++comCount == 1 ? S_OK : S_FALSE; }

void WINAPI CoUninitialize() {
    if (comCount > 0) --comCount;
}

HRESULT WINAPI OleInitialize(LPVOID) {
    CoInitialize(nullptr);
    return ++oleCount == 1 ? S_OK : S_FALSE;
}

void WINAPI OleUninitialize() {
    if (oleCount == 0) return;
    --oleCount;
    CoUninitialize();
}
