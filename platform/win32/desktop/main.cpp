// zt-desktop: the desktop broker of the Win32 stand-in. Started by the first process of a user
// that joins the desktop; ends a few seconds after the last one left.
#include "desktop/DesktopBroker.h"

#include <csignal>

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    platform::desktop::DesktopBroker broker;
    return broker.run(3000);
}
