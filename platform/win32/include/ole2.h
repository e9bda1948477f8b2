#pragma once
// ole32: OLE start and stop on the calling thread (OLE starts COM as well).
#include "objbase.h"
#include "oleauto.h"

HRESULT WINAPI OleInitialize(LPVOID pvReserved);
void WINAPI OleUninitialize();
