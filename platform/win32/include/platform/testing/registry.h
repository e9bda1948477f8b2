#pragma once
// Test controls of the registry and process tokens. The registry hives live under the platform
// root; a test points it at a fresh folder with platform::FreshRoot.
#include "platform/FreshRoot.h"

namespace platform::testing {

// The elevation of the process token (off by default): with it, per-machine keys can be written.
void setElevated(bool elevated);

}  // namespace platform::testing
