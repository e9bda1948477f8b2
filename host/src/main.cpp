// zt-kernel: the driver in a process of its own. It loads zt1usb into the kernel stand-in on the
// real clock, puts simulated Zentrels on the virtual bus and serves their device interfaces to
// the user-mode processes of the same user on a socket under the platform root.
//
//   zt-kernel [--devices N] [--release 0xNNNN] [--fault NAME]... [--debug-level N] [--loopback MS]
//   zt-kernel ctl unplug|plug|clear [n] | fault NAME [n] | list
#include "Announcer.h"
#include "HostEnd.h"
#include "HostLog.h"
#include "HostOptions.h"
#include "HostServer.h"
#include "Simulation.h"

#include "platform/Clock.h"
#include "platform/HostClient.h"
#include "platform/HostSocket.h"
#include "platform/LocalServer.h"
#include "platform/PlatformRoot.h"
#include "platform/RegistryStore.h"
#include "platform/kernel/Kernel.h"
#include "zt1usb.h"
#include "zt1usbEntry.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <unistd.h>

using platform::kernel::Kernel;

namespace {

int stopPipe[2] = {-1, -1};
constexpr int kControlAnswerBoundMs = 15000;

// An exception no thread of the host catches (memory that ran out in the driver's start, on one
// of the kernel's threads) ends it in its own words, not in the runtime's.
[[noreturn]] void onTerminate() {
    try {
        if (const auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        std::fputs("zt-kernel: out of memory (is the address space limited? ulimit -v); stopping\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zt-kernel: stopping on an error: %s\n", e.what());
    } catch (...) {
    }
    std::abort();
}

int usage() {
    std::fprintf(stderr,
                 "usage: zt-kernel [--devices N] [--release 0xNNNN] [--fault NAME]... [--debug-level N] [--loopback MS]\n"
                 "       zt-kernel ctl unplug|plug|clear [n] | fault NAME [n] | list\n");
    return 2;
}

int runControl(int argc, char** argv) {
    std::string text;
    for (int i = 2; i < argc; ++i) text += (i > 2 ? " " : "") + std::string(argv[i]);
    // A command that is none is refused here, with what is allowed, whether or not a host runs,
    // and kept in the host's log as the host keeps those it refuses.
    if (const std::string wrong = host::Simulation::checkForm(text); !wrong.empty()) {
        std::fprintf(stderr, "zt-kernel: %s\n", wrong.c_str());
        std::string unused;
        host::HostLog(platform::openPrivateLog("zt-kernel.log", unused))
            .write("zt-kernel: ctl \"" + text + "\" refused: " + wrong + "\n");
        return 1;
    }
    const int fd = platform::wire::connectTo(platform::wire::hostSocketPath());
    if (fd < 0 && errno == EACCES) {
        std::fprintf(stderr, "zt-kernel: the host on %s runs as another user\n", platform::platformRoot().c_str());
        return 1;
    }
    if (fd < 0) {
        std::fprintf(stderr, "zt-kernel: no host runs on %s\n", platform::platformRoot().c_str());
        return 1;
    }
    platform::wire::Channel<platform::wire::HostRecord> channel(fd);
    // A command takes the host at most a few seconds (the driver's own bound); a host that holds
    // the connection longer, or ends it unanswered (it has no descriptor or thread to spare),
    // gets no more wait.
    channel.setReceiveTimeout(kControlAnswerBoundMs);
    std::optional<platform::wire::HostRecord> record;
    if (channel.send(platform::wire::Command{text})) record = channel.receive();
    const auto* answer = record ? std::get_if<platform::wire::CommandResult>(&*record) : nullptr;
    if (!answer) {
        std::fprintf(stderr, "zt-kernel: the host did not answer (it ended the connection, or gave no answer within %d s); "
                     "its log: %s/log/zt-kernel.log\n", kControlAnswerBoundMs / 1000, platform::platformRoot().c_str());
        return 1;
    }
    if (answer->status != 0) {
        std::fprintf(stderr, "zt-kernel: %s\n", answer->text.c_str());
        return 1;
    }
    std::printf("%s\n", answer->text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) try {
    std::set_terminate(onTerminate);
    // A root, or a folder in it, that another user owns or can write to is not used at all.
    if (std::string refused; !platform::checkPlatformRoot(refused)) {
        std::fprintf(stderr, "zt-kernel: %s\n", refused.c_str());
        return 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return runControl(argc, argv);
    host::tHostOptions hostOptions;
    if (std::string wrong; !host::parseHostOptions(argc, argv, hostOptions, wrong)) {
        std::fprintf(stderr, "zt-kernel: %s\n", wrong.c_str());
        return usage();
    }
    host::Simulation::tOptions& options = hostOptions.simulation;
    platform::HostClient::disableAutoStart();

    const std::string root = platform::platformRoot();
    std::string error;
    // The lock on the platform root, held for as long as the process lives.
    platform::wire::LockFile lock;
    const auto taken = lock.take(platform::wire::hostLockPath(), error);
    if (taken == platform::wire::LockFile::eTaken::HeldElsewhere) error = "already running on " + root;
    if (taken != platform::wire::LockFile::eTaken::Taken) {
        std::fprintf(stderr, "zt-kernel: %s\n", error.c_str());
        return 1;
    }
    // Without its log the host serves on and says so once.
    std::FILE* logFile = platform::openPrivateLog("zt-kernel.log", error);
    if (!logFile) std::fprintf(stderr, "zt-kernel: no log file: %s\n", error.c_str());
    auto log = std::make_shared<host::HostLog>(logFile);
    Kernel::setDebugOutput([log](const std::string& text) { log->write(text); });
    QV::DRV::setDebugLevel(hostOptions.debugLevel);
    options.log = [log](const std::string& text) { log->write(text); };
    // The driver's settings that cannot be stored, or a damaged hive, are told in the log too.
    platform::setRegistryReportSink([log](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        log->write(line + "\n");
    });

    // A host before this one on the root that did not stop is told; this one's note goes when it
    // stops.
    const host::ServingNote note(lock.fd(), [log](const std::string& line) { log->write(line); });
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
    host::catchStopSignals(stopPipe[1]);
    std::signal(SIGPIPE, SIG_IGN);

    platform::Clock::setMode(platform::ClockMode::Real);
    if (Kernel::loadDriver(DriverEntry, u"zt1usb") != STATUS_SUCCESS) {
        std::fprintf(stderr, "zt-kernel: the driver did not load\n");
        return 1;
    }
    int status = 0;
    {
        // The devices go on the bus once the socket listens, so that each arrival is described
        // as a client sees it.
        std::optional<host::Simulation> simulation;
        std::mutex commandMutex;
        bool stopping = false;
        host::HostServer server(Kernel::transport(), [&](const std::string& text, std::string& answer) {
            std::lock_guard<std::mutex> g(commandMutex);
            std::uint32_t refused = 1;
            if (stopping || !simulation)
                answer = "the host is stopping";
            else
                refused = simulation->command(text, answer);
            // The one who typed it reads the answer; the log keeps it too.
            if (refused)
                log->write("zt-kernel: ctl \"" + text + "\" " +
                           (refused == host::Simulation::kNotDone ? "not done" : "refused") + ": " + answer + "\n");
            return refused;
        });
        server.onRefused([log](const std::string& line) { log->write(line); });
        if (server.listen(platform::wire::hostSocketPath(), error)) {
            // The log tells the host's own start and stop apart from a device's plugging.
            std::printf("zt-kernel: serving %s\n", root.c_str());
            std::fflush(stdout);
            log->write("zt-kernel: serving " + root + "\n");
            platform::HostClient self(platform::wire::hostSocketPath());
            host::Announcer announcer(Kernel::transport(), self, *log);
            simulation.emplace(options);
            server.run(stopPipe[0]);
            // The clients' connections end first, as at a kill: each client learns that the host
            // is gone, not that its device was unplugged, and its handles close while the device
            // is still there.
            server.stop();
            // Removal runs on the Plug and Play worker: it has to be over before the driver
            // unloads and the process ends, or the worker would go on in a driver whose state is
            // gone. The announcer then tells every removal before it ends.
            std::lock_guard<std::mutex> g(commandMutex);
            stopping = true;
            simulation->detachAll();
        } else {
            std::fprintf(stderr, "zt-kernel: %s\n", error.c_str());
            status = 1;
        }
        server.stop();
    }
    Kernel::setDebugOutput(nullptr);
    Kernel::unloadDriver();
    platform::setRegistryReportSink(nullptr);
    const std::string stopped = "zt-kernel: stopped" + host::stopCause(stopPipe[0]) + "\n";
    log->write(stopped);
    std::fputs(stopped.c_str(), stdout);
    return status;
} catch (const std::bad_alloc&) {
    // Too little memory to start (an address-space limit, ulimit -v): said, not aborted on.
    std::fprintf(stderr, "zt-kernel: not enough memory to run (is the address space limited? ulimit -v)\n");
    return 1;
} catch (const std::system_error& e) {
    std::fprintf(stderr, "zt-kernel: cannot run: %s\n", e.what());
    return 1;
}
