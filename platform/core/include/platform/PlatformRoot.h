#pragma once
// The folder under which the stand-ins keep their state: the registry hives and the runtime
// folder of the device sockets. $ZT_PLATFORM_ROOT, else $XDG_STATE_HOME/zt-platform, else
// ~/.local/state/zt-platform. Read on every call, so tests can point it at a fresh folder.
#include <string>

namespace platform {

std::string platformRoot();

}  // namespace platform
