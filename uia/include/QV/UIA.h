#pragma once
// The UI abstraction library.
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Cursors.h"
#include "QV/UIA/EventTarget.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/Init.h"
#include "QV/UIA/Keys.h"
#include "QV/UIA/Menu.h"
#include "QV/UIA/Monitors.h"
#include "QV/UIA/TimerService.h"
#include "QV/UIA/Window.h"
