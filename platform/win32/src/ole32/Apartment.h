#pragma once
// Whether COM is started on the calling thread (CoInitialize or OleInitialize not yet undone):
// COM calls fail with CO_E_NOTINITIALIZED otherwise.
namespace platform::win32 {

bool comInitializedOnThisThread();
// Whether OLE is started on the calling thread (OleInitialize not yet undone).
bool oleInitializedOnThisThread();

}  // namespace platform::win32
