#pragma once
// ole32: COM start and stop on the calling thread.
#include "windef.h"
#include "winerror.h"
#include "combaseapi.h"

// S_OK the first time on a thread, S_FALSE when COM is already started there; each successful
// call needs its CoUninitialize.
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize();
