#include "platform/PlatformRoot.h"

#include <cstdlib>

namespace platform {

std::string platformRoot() {
    if (const char* root = std::getenv("ZT_PLATFORM_ROOT"); root && *root) return root;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/zt-platform";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/state/zt-platform";
}

}  // namespace platform
