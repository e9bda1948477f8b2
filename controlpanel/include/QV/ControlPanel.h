#pragma once
// The control panel program: its module, application, main window and user settings.
#include "QV/ControlPanelApp.h"
#include "QV/ControlPanelAppModule.h"
#include "QV/ControlPanelSettings.h"
#include "QV/ControlPanelWindow.h"
