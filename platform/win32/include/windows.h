#pragma once
// The Win32 stand-in: the headers a Windows source gets from <windows.h>.
#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winnls.h"
#include "winreg.h"
#include "wingdi.h"
#include "winuser.h"
#include "sysinfoapi.h"
#include "ioapiset.h"
