#pragma once
// Test controls of COM: the elevated servers behind the elevation moniker. A test registers a
// factory for a class id; CoGetObject("Elevation:Administrator!new:{CLSID}") then stands for
// the elevation prompt and creates the object in-process, unless the prompt is declined.
#include <windef.h>

#include <functional>

namespace platform::testing {

// Creates the object and answers the interface asked for (AddRef'd), as CoGetObject returns it.
using ElevatedFactory = std::function<HRESULT(REFIID riid, void** ppv)>;
void registerElevatedClass(const CLSID& clsid, ElevatedFactory factory);
void clearElevatedClasses();
// The user answers the next prompts with "No": CoGetObject fails with
// HRESULT_FROM_WIN32(ERROR_CANCELLED).
void setElevationDeclined(bool declined);
// How many elevation prompts CoGetObject has shown since the last clearElevatedClasses.
int elevationPrompts();

}  // namespace platform::testing
