#pragma once
// Test controls of the Win32 stand-in: for tests only, never for the system's own code. Each
// area of the stand-in keeps its controls in platform/testing/<area>.h.
#include "platform/testing/messagebox.h"
#include "platform/testing/process.h"
#include "platform/testing/mutex.h"
#include "platform/testing/system.h"
#include "platform/testing/registry.h"
#include "platform/testing/files.h"
#include "platform/testing/minidump.h"
#include "platform/testing/user.h"
#include "platform/testing/gdi.h"
#include "platform/testing/shell.h"
#include "platform/testing/com.h"
#include "platform/testing/tray.h"
#include "platform/testing/commandline.h"
#include "platform/testing/memory.h"
#include "platform/testing/dragdrop.h"
#include "platform/testing/present.h"
