#pragma once
// ole32: OLE start and stop on the calling thread (OLE starts COM as well).
#include "objbase.h"
#include "oleauto.h"

HRESULT WINAPI OleInitialize(LPVOID pvReserved);
void WINAPI OleUninitialize();

// ---- Drag and drop: the registry of drop targets, one per window. Registering adds a
// reference to the target, revoking releases it.
#include "oleidl.h"

HRESULT WINAPI RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
HRESULT WINAPI RevokeDragDrop(HWND hwnd);
