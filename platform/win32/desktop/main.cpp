// zt-desktop: the desktop broker of the Win32 stand-in. Started by the first process of a user
// that joins the desktop; ends a few seconds after the last one left.
#include "desktop/DesktopBroker.h"

#include "platform/PlatformRoot.h"

#include <csignal>
#include <cstdio>

int main() {
    // A root, or a folder above or in it, that another user owns or can write to is not used.
    if (std::string refused; !platform::checkPlatformRoot(refused)) {
        std::fprintf(stderr, "zt-desktop: %s\n", refused.c_str());
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    platform::desktop::DesktopBroker broker;
    return broker.run(3000);
}
