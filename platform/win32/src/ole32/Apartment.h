#pragma once
// Whether COM is started on the calling thread (CoInitialize or OleInitialize not yet undone):
// COM calls fail with CO_E_NOTINITIALIZED otherwise.
namespace platform::win32 {

bool comInitializedOnThisThread();

}  // namespace platform::win32
