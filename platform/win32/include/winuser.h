#pragma once
#include "windef.h"
#include "winerror.h"
// user32: message boxes, window classes, windows, messages, input, monitors, menus.

// ---- Message boxes

// ---- end of message boxes

// ---- Windows, messages, input, monitors, menus, device notifications

// ---- end of windows
