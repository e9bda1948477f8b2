#pragma once
// The process's global interface table: one object for every thread. There are no apartments
// here, so a thread gets back the very object that was registered.
#include <objidl.h>

namespace platform::win32 {

IGlobalInterfaceTable* globalInterfaceTable();

}  // namespace platform::win32
