// zt-kernel: the driver in a process of its own. It loads zt1usb into the kernel stand-in on the
// real clock, puts simulated Zentrels on the virtual bus and serves their device interfaces to
// the user-mode processes of the same user on a socket under the platform root.
//
//   zt-kernel [--devices N] [--release 0xNNNN] [--fault NAME]...
//   zt-kernel ctl unplug|plug|clear [n] | fault NAME [n] | list
#include "HostLog.h"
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

#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

using platform::kernel::Kernel;

namespace {

int stopPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &c, 1);
}

int usage() {
    std::fprintf(stderr,
                 "usage: zt-kernel [--devices N] [--release 0xNNNN] [--fault NAME]... [--debug-level N]\n"
                 "       zt-kernel ctl unplug|plug|clear [n] | fault NAME [n] | list\n");
    return 2;
}

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

int runControl(int argc, char** argv) {
    std::string text;
    for (int i = 2; i < argc; ++i) text += (i > 2 ? " " : "") + std::string(argv[i]);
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
    std::optional<platform::wire::HostRecord> record;
    if (channel.send(platform::wire::Command{text})) record = channel.receive();
    const auto* answer = record ? std::get_if<platform::wire::CommandResult>(&*record) : nullptr;
    if (!answer) {
        std::fprintf(stderr, "zt-kernel: the host did not answer\n");
        return 1;
    }
    std::printf("%s\n", answer->text.c_str());
    return answer->status == 0 ? 0 : 1;
}

bool parseOptions(int argc, char** argv, host::Simulation::tOptions& options, ULONG& debugLevel) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        char* end = nullptr;
        if (arg == "--devices" && hasValue) {
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end || n < 0 || n > 16) return false;
            options.devices = static_cast<int>(n);
        } else if (arg == "--release" && hasValue) {
            const unsigned long r = std::strtoul(argv[++i], &end, 16);
            if (*end || r > 0xFFFF) return false;
            options.release = static_cast<std::uint16_t>(r);
        } else if (arg == "--debug-level" && hasValue) {
            const unsigned long level = std::strtoul(argv[++i], &end, 10);
            if (*end || level > 9) return false;
            debugLevel = static_cast<ULONG>(level);
        } else if (arg == "--fault" && hasValue) {
            const std::string name = argv[++i];
            const auto& known = host::Simulation::faultNames();
            if (std::find(known.begin(), known.end(), name) == known.end()) return false;
            options.faults.push_back(name);
        } else {
            return false;
        }
    }
    return true;
}

// Tells on standard output what a client of the socket sees of each interface that arrives: its
// path, the driver's version and the device's product and serial number. Asks on a thread of
// its own: listeners are called on the client's session thread, which must not wait.
class Announcer {
public:
    Announcer(platform::DeviceTransport& client, host::HostLog& log)
        : client_(client), log_(log), thread_([this] { run(); }) {
        listener_ = client_.addListener([this](const platform::DeviceInterfaceInfo& info, bool arrived) {
            std::lock_guard<std::mutex> g(mutex_);
            queue_.push_back({info, arrived});
            wake_.notify_one();
        });
    }
    ~Announcer() {
        client_.removeListener(listener_);
        {
            std::lock_guard<std::mutex> g(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void run() {
        for (;;) {
            std::pair<platform::DeviceInterfaceInfo, bool> change;
            {
                std::unique_lock<std::mutex> g(mutex_);
                wake_.wait(g, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                change = queue_.front();
                queue_.pop_front();
            }
            const std::string line = std::string(change.second ? "arrived: " : "removed: ") + narrow(change.first.path);
            std::printf("%s\n", line.c_str());
            log_.write("zt-kernel: device " + line + "\n");
            if (change.second) describe(change.first.path);
            std::fflush(stdout);
        }
    }

    void describe(const std::u16string& path) {
        std::uint32_t status = 0;
        auto handle = client_.open(path, status);
        if (!handle) return;
        std::uint8_t version[kDriverVersionBlockSize] = {};
        std::uint8_t info[kDeviceInfoBlockSize] = {};
        const bool gotVersion = request(*handle, IOCTL_USB_GET_DRIVER_VERSION, version, sizeof version);
        const bool gotInfo = request(*handle, IOCTL_USB_GET_DEVICE_INFO, info, sizeof info);
        handle->close();
        if (gotVersion) std::printf("  driver version %u.%u.%u\n", version[2], version[3], version[4]);
        if (gotInfo) {
            std::uint32_t product = 0;
            std::memcpy(&product, info, sizeof product);
            std::string serial(reinterpret_cast<const char*>(info + 44), strnlen(reinterpret_cast<const char*>(info + 44), 31));
            std::printf("  product 0x%04X, serial %s\n", product, serial.c_str());
        }
    }

    static bool request(platform::DeviceConnection& handle, std::uint32_t code, void* out, std::uint32_t length) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::uint32_t result = 0;
        handle.control(code, nullptr, 0, out, length, [&](std::uint32_t status, std::uint32_t) {
            std::lock_guard<std::mutex> g(m);
            result = status;
            done = true;
            cv.notify_one();
        });
        std::unique_lock<std::mutex> g(m);
        if (!cv.wait_for(g, std::chrono::seconds(2), [&] { return done; })) return false;
        return result == 0;
    }

    platform::DeviceTransport& client_;
    host::HostLog& log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<platform::DeviceInterfaceInfo, bool>> queue_;
    bool stopping_ = false;
    int listener_ = 0;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    // A root, or a folder in it, that another user owns or can write to is not used at all.
    if (std::string refused; !platform::checkPlatformRoot(refused)) {
        std::fprintf(stderr, "zt-kernel: %s\n", refused.c_str());
        return 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return runControl(argc, argv);
    host::Simulation::tOptions options;
    // The driver's failure reports reach the log from level 1 on; 0 silences them.
    ULONG debugLevel = 1;
    if (!parseOptions(argc, argv, options, debugLevel)) return usage();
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
    QV::DRV::setDebugLevel(debugLevel);
    options.log = [log](const std::string& text) { log->write(text); };
    // The driver's settings that cannot be stored, or a damaged hive, are told in the log too.
    platform::setRegistryReportSink([log](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        log->write(line + "\n");
    });

    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    platform::Clock::setMode(platform::ClockMode::Real);
    if (Kernel::loadDriver(DriverEntry, u"zt1usb") != STATUS_SUCCESS) {
        std::fprintf(stderr, "zt-kernel: the driver did not load\n");
        return 1;
    }
    int status = 0;
    {
        host::Simulation simulation(options);
        std::mutex commandMutex;
        host::HostServer server(Kernel::transport(), [&](const std::string& text, std::string& answer) {
            std::lock_guard<std::mutex> g(commandMutex);
            return simulation.command(text, answer);
        });
        if (server.listen(platform::wire::hostSocketPath(), error)) {
            std::printf("zt-kernel: serving %s\n", root.c_str());
            std::fflush(stdout);
            platform::HostClient self(platform::wire::hostSocketPath());
            Announcer announcer(self, *log);
            server.run(stopPipe[0]);
            server.stop();
        } else {
            std::fprintf(stderr, "zt-kernel: %s\n", error.c_str());
            status = 1;
        }
        server.stop();
        // Removal runs on the Plug and Play worker: it has to be over before the driver unloads
        // and the process ends, or the worker would go on in a driver whose state is gone.
        simulation.detachAll();
    }
    Kernel::setDebugOutput(nullptr);
    Kernel::unloadDriver();
    platform::setRegistryReportSink(nullptr);
    std::printf("zt-kernel: stopped\n");
    return status;
}
