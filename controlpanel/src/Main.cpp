// zt1cpl: the Zentrel control panel.
#include "QV/ControlPanelAppModule.h"

#include <windows.h>

namespace {

// The process's module, made before the entry runs.
QV::ControlPanelAppModule module;

}  // namespace

int main() { return module.run(GetModuleHandleW(nullptr)); }
