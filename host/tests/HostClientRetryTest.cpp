// A client with no host to talk to, as a panel started before zt-kernel: it must not keep the
// computer awake trying the socket, yet find a host that starts within moments.
#include "platform/HostClient.h"
#include "ZtKernelProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace {

// The socket path whose connect() calls are counted; empty: none.
std::mutex countedMutex;
std::string countedPath;
std::atomic<int> tries{0};

}  // namespace

// Every connect() of this program goes through here, counted when it is to the counted path, and
// on to the system's.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (address && address->sa_family == AF_UNIX) {
        const auto* unixAddress = reinterpret_cast<const sockaddr_un*>(address);
        std::lock_guard<std::mutex> g(countedMutex);
        if (!countedPath.empty() && countedPath == unixAddress->sun_path) ++tries;
    }
    return next(fd, address, length);
}

namespace {

using Clock = std::chrono::steady_clock;

void countTriesOf(const std::string& path) {
    std::lock_guard<std::mutex> g(countedMutex);
    countedPath = path;
    tries = 0;
}

}  // namespace

// Two seconds with no host, with the runtime folder there (the desktop made it) and without it
// (nothing ran on this root yet): a few tries, not one every 20 ms; then the host starts, and the
// client is connected once it serves.
TEST(HostClientRetryTest, WithNoHostItSeldomTriesAndItConnectsOnceAHostServes) {
    struct Case {
        const char* name;
        bool runFolder;
    };
    const Case cases[] = {{"the runtime folder there", true}, {"no runtime folder yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::testing::ZtKernelProcess kernel;
        if (c.runFolder) std::filesystem::create_directory(platform::wire::hostRuntimeFolder());
        countTriesOf(kernel.socketPath());
        {
            platform::HostClient client(kernel.socketPath());
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const int inTwoSeconds = tries.load();
            EXPECT_LE(inTwoSeconds, 4) << "tries in two seconds with no host";
            RecordProperty(std::string("tries_in_2s_") + (c.runFolder ? "with_run" : "without_run"), inTwoSeconds);

            const auto started = Clock::now();
            ASSERT_TRUE(kernel.start());
            const auto until = started + std::chrono::seconds(10);  // a hang guard only
            while (!client.connected() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(client.connected());
            RecordProperty(std::string("connected_after_start_ms_") + (c.runFolder ? "with_run" : "without_run"),
                           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
        }
        countTriesOf("");
    }
}

// A runtime folder the client must not trust (one other users can write to, as another user's
// root would be) lists no device, as no host would; the program is told why on its standard
// error, once however often the client tries, rather than finding no device and no word.
TEST(HostClientRetryTest, ARefusedRuntimeFolderIsToldOnceOnStandardError) {
    host::testing::ZtKernelProcess kernel;
    const std::string run = platform::wire::hostRuntimeFolder();
    std::filesystem::create_directory(run);
    std::filesystem::permissions(run, std::filesystem::perms::all);
    testing::internal::CaptureStderr();
    {
        platform::HostClient client(kernel.socketPath());
        EXPECT_TRUE(client.interfaces().empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few tries
    }
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string line = "host: " + run + ": can be written by other users: no device of zt-kernel is listed\n";
    EXPECT_EQ(told, line);
}
