#pragma once
// The folder under which the stand-ins keep their state: the registry hives and the runtime
// folder of the device sockets. $ZT_PLATFORM_ROOT, else $XDG_STATE_HOME/zt-platform, else
// ~/.local/state/zt-platform. Read on every call, so tests can point it at a fresh folder.
#include <cstdio>
#include <string>

namespace platform {

std::string platformRoot();

// Opens log/<name> under the platform root for appending, private to this user: the folders it
// makes are 0700 (a log folder found looser is set to 0700), the file is 0600. Null, with the
// reason in error, when it cannot be opened so.
std::FILE* openPrivateLog(const std::string& name, std::string& error);

}  // namespace platform
