#pragma once
// How the stand-in's handles map onto the shared handle table.
#include <winbase.h>

#include "platform/HandleTable.h"

#include <memory>

namespace platform::win32 {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

inline HANDLE toHandle(HandleValue value) { return reinterpret_cast<HANDLE>(value); }
inline HandleValue fromHandle(HANDLE handle) { return reinterpret_cast<HandleValue>(handle); }

inline HANDLE insertHandle(std::shared_ptr<Object> object) {
    return toHandle(HandleTable::instance().insert(std::move(object)));
}

// The object behind a handle, or null with ERROR_INVALID_HANDLE when the handle is not open or
// names an object of another type.
template <class T>
std::shared_ptr<T> lookupHandle(HANDLE handle) {
    auto object = HandleTable::instance().lookupAs<T>(fromHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// A real handle to the calling thread (what DuplicateHandle makes of GetCurrentThread()).
HANDLE openCurrentThread();

}  // namespace platform::win32
