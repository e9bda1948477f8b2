#pragma once
// The shell's drag-image helper as CoCreateInstance makes it: a stub that records its calls.
#include <shobjidl.h>

namespace platform::win32 {

bool isDragImageHelperClass(REFCLSID clsid);
HRESULT createDragImageHelper(REFIID riid, void** ppv);

}  // namespace platform::win32
