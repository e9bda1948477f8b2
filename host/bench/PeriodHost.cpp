// The period source of the client wake-up benchmark served across processes, as zt-kernel serves
// the driver: on the platform root's host socket until its standard input closes.
#include "HostServer.h"
#include "PeriodDriver.h"

#include "platform/HostClient.h"
#include "platform/HostSocket.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

int main() {
    platform::HostClient::disableAutoStart();
    hostbench::PeriodTransport transport;
    host::HostServer server(transport, [](const std::string&, std::string&) { return 1u; });
    std::string error;
    if (!server.listen(platform::wire::hostSocketPath(), error)) {
        std::fprintf(stderr, "period_host: %s\n", error.c_str());
        return 1;
    }
    server.run(0);  // standard input: readable once the benchmark closes it
    server.stop();
    return 0;
}
