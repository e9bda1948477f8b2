// zt-kernel as a separate process: what a user-mode process sees of its devices through the
// host's socket, and what survives a host that is killed or a client that misbehaves.
#include "platform/Dispatcher.h"
#include "platform/HandleTable.h"
#include "platform/HostClient.h"
#include "platform/PlatformRoot.h"
#include "platform/HostSocket.h"
#include "platform/RegistryStore.h"
#include "platform/Waitable.h"
#include "TiedSpawn.h"
#include "ZtKernelProcess.h"
#include "zt1usb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <mutex>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using host::testing::ZtKernelProcess;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kDeviceNotConnected = 0xC000009D;
constexpr std::uint32_t kObjectNameNotFound = 0xC0000034;
// Where the driver keeps the settings of the host's first device.
constexpr char16_t kDeviceSettingsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\VID_2F5C&PID_0217#ZT1-00042";

template <class F>
bool eventually(F done, std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// The first interface the host serves, opened once it is there.
auto openFirstDevice(platform::HostClient& client) {
    std::uint32_t status = 1;
    EXPECT_TRUE(eventually([&] { return !client.interfaces().empty(); }));
    auto handle = client.interfaces().empty() ? nullptr : client.open(client.interfaces().front().path, status);
    EXPECT_EQ(status, 0u);
    return handle;
}

// A request's end as the caller sees it.
struct Result {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::uint64_t id = 0;
    std::uint32_t status = 0, bytes = 0;
    Clock::time_point at;
    std::thread::id thread;  // that ran the completion
    std::vector<std::uint8_t> output;

    bool wait(std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
        std::unique_lock<std::mutex> g(mutex);
        return cv.wait_for(g, bound, [this] { return done; });
    }
};

platform::DeviceConnection::Completion recordInto(const std::shared_ptr<Result>& r) {
    return [r](std::uint32_t status, std::uint32_t bytes) {
        std::lock_guard<std::mutex> g(r->mutex);
        r->status = status;
        r->bytes = bytes;
        r->at = Clock::now();
        r->thread = std::this_thread::get_id();
        r->done = true;
        r->cv.notify_all();
    };
}

std::shared_ptr<Result> send(platform::DeviceConnection& handle, std::uint32_t code, std::uint32_t outputLength,
                             std::vector<std::uint8_t> input = {}) {
    auto r = std::make_shared<Result>();
    r->output.resize(outputLength);
    r->id = handle.control(code, input.data(), static_cast<std::uint32_t>(input.size()), r->output.data(), outputLength,
                           recordInto(r));
    return r;
}

// As a synchronous DeviceIoControl sends: the caller waits for its request at once.
std::shared_ptr<Result> sendAndAwait(platform::DeviceConnection& handle, std::uint32_t code, std::uint32_t outputLength,
                                     std::function<void(std::uint64_t)> sent = {}) {
    auto r = std::make_shared<Result>();
    r->output.resize(outputLength);
    r->id = handle.controlAwaited(code, nullptr, 0, r->output.data(), outputLength, recordInto(r));
    if (sent) sent(r->id);
    handle.awaitCompletion(r->id);
    return r;
}

// kill() only queues SIGSTOP: a thread of the target busy on another core still runs until the
// signal is delivered to it. The process has stopped once /proc says so.
bool isStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// The words through which the host may set the event.
std::size_t signalWords(const platform::Event& event) {
    std::vector<std::shared_ptr<platform::RemoteSignal>> words;
    auto lock = platform::Dispatcher::lock();
    event.remoteSignals(words);
    return words.size();
}

int countEntries(const char* folder) {
    int n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

// Runs zt-kernel on a platform root of its own.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        startHost();
        client_ = std::make_unique<platform::HostClient>(platform::wire::hostSocketPath());
        ASSERT_TRUE(eventually([&] { return !client_->interfaces().empty(); }));
    }
    void TearDown() override {
        client_.reset();
        // The host ends by itself on its stop signal, and nothing of it runs on into a report.
        EXPECT_EQ(host_.stopCleanly(), "");
    }

    static int runHost(const std::vector<std::string>& args) { return ZtKernelProcess::run(args); }
    void startHost() { ASSERT_TRUE(host_.start()); }
    void stopHost(int signal) { host_.stop(signal); }
    std::shared_ptr<platform::DeviceConnection> open() {
        std::uint32_t status = 1;
        auto handle = client_->open(client_->interfaces().front().path, status);
        EXPECT_EQ(status, 0u);
        return handle;
    }

    ZtKernelProcess host_;
    std::unique_ptr<platform::HostClient> client_;
};

}  // namespace

// A program that looks once, at its start, finds the host's devices: the first look waits for
// the host's list. With no host, the first look finds nothing.
TEST_F(HostTest, TheFirstLookOfANewClientFindsTheHostsDevices) {
    platform::HostClient fresh(platform::wire::hostSocketPath());
    EXPECT_EQ(fresh.interfaces().size(), 1u);
    platform::HostClient nowhere(host_.root() + "/run/none.sock");
    EXPECT_TRUE(nowhere.interfaces().empty());
}

TEST_F(HostTest, AClientListsOpensAndAsksTheDriverAcrossTheSocket) {
    auto interfaces = client_->interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_NE(interfaces[0].path.find(u"{f7c134df-3b50-47d8-bbac-269099dccc7c}"), std::u16string::npos);

    auto handle = open();
    ASSERT_TRUE(handle);
    auto version = send(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(version->wait());
    EXPECT_EQ(version->status, 0u);
    EXPECT_EQ(version->bytes, kDriverVersionBlockSize);
    EXPECT_EQ((std::vector<std::uint8_t>(version->output.begin(), version->output.begin() + 5)),
              (std::vector<std::uint8_t>{2, 0, 3, 1, 0}));
    // A request the driver refuses comes back with the driver's status, and nothing else.
    auto refused = send(*handle, IOCTL_USB_REJECTED, 4);
    ASSERT_TRUE(refused->wait());
    EXPECT_EQ(refused->status, 0xC0000010u);
    // A pending request is cancelled by its id, or by closing the handle.
    auto pending = send(*handle, IOCTL_USB_READ_EVENT, 8);
    auto second = send(*handle, IOCTL_USB_READ_EVENT, 8);
    EXPECT_FALSE(pending->wait(std::chrono::milliseconds(50)));
    handle->close();
    ASSERT_TRUE(pending->wait());
    EXPECT_EQ(pending->status, 0xC0000120u);

    std::uint32_t status = 0;
    EXPECT_FALSE(client_->open(u"\\\\?\\usb#nothing", status));
    EXPECT_EQ(status, kObjectNameNotFound);
}

// A caller that waits for its request reads the host's answer itself, with no hand-over from
// the handle's thread, unless another thread reads the socket already; whoever reads hands each
// completion to its own request, and a request that is cancelled or whose host dies ends too.
TEST_F(HostTest, ACallerThatWaitsReadsItsOwnCompletionBesideOtherReaders) {
    auto handle = open();
    ASSERT_TRUE(handle);
    const std::vector<std::uint8_t> version{2, 0, 3, 1};
    auto alone = sendAndAwait(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(alone->done) << "awaitCompletion returned before the request ended";
    EXPECT_EQ(alone->status, 0u);
    EXPECT_EQ(alone->thread, std::this_thread::get_id());
    EXPECT_EQ(std::vector<std::uint8_t>(alone->output.begin(), alone->output.begin() + 4), version);

    // Beside a request that the handle's thread reads for, and beside each other.
    auto pending = send(*handle, IOCTL_USB_READ_EVENT, 8);
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto r = sendAndAwait(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
                if (!r->wait() || r->status != 0 || !std::equal(version.begin(), version.end(), r->output.begin()))
                    ++wrong;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(pending->done);
    handle->cancel(pending->id);
    ASSERT_TRUE(pending->wait());
    EXPECT_EQ(pending->status, 0xC0000120u);

    // A waiting caller reading for a request the driver holds: a cancel from another thread
    // ends it, and so does the host's death.
    std::shared_ptr<Result> cancelled;
    std::thread canceller;
    cancelled = sendAndAwait(*handle, IOCTL_USB_READ_EVENT, 8, [&](std::uint64_t id) {
        canceller = std::thread([&handle, id] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            handle->cancel(id);
        });
    });
    canceller.join();
    ASSERT_TRUE(cancelled->done);
    EXPECT_EQ(cancelled->status, 0xC0000120u);
    std::thread killer;
    auto orphaned = sendAndAwait(*handle, IOCTL_USB_READ_EVENT, 8, [&](std::uint64_t) {
        killer = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stopHost(SIGKILL);
        });
    });
    killer.join();
    ASSERT_TRUE(orphaned->done);
    EXPECT_EQ(orphaned->status, kDeviceNotConnected);
    startHost();  // for the fixture's clean stop
    EXPECT_TRUE(eventually([&] { return !client_->interfaces().empty(); }));
}

// The host opens the driver's handle with the rights the client asked for: a handle opened for
// reading alone may not change the device's settings.
TEST_F(HostTest, AHandleCarriesItsOpenersRightsAcrossTheSocket) {
    constexpr std::uint32_t kAccessDenied = 0xC0000022;
    const std::u16string path = client_->interfaces().front().path;
    std::uint32_t status = 1;
    auto readOnly = client_->openWithAccess(path, platform::DeviceTransport::kGenericRead, status);
    ASSERT_TRUE(readOnly);
    auto readWrite = client_->openWithAccess(
        path, platform::DeviceTransport::kGenericRead | platform::DeviceTransport::kGenericWrite, status);
    ASSERT_TRUE(readWrite);
    const std::vector<std::uint8_t> allCounters{0xFF, 0x01, 0, 0};
    auto refused = send(*readOnly, IOCTL_AUDIO_RESET_COUNTERS, 0, allCounters);
    auto allowed = send(*readWrite, IOCTL_AUDIO_RESET_COUNTERS, 0, allCounters);
    auto version = send(*readOnly, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(refused->wait() && allowed->wait() && version->wait());
    EXPECT_EQ(refused->status, kAccessDenied);
    EXPECT_NE(allowed->status, kAccessDenied);
    EXPECT_EQ(version->status, 0u);
}

TEST_F(HostTest, OnlyItsUserMayConnectAndOnlyOneHostRunsOnARoot) {
    struct stat st{};
    ASSERT_EQ(::stat(platform::wire::hostSocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(runHost({}), 1);
    EXPECT_EQ(runHost({"--devices", "many"}), 2);
    EXPECT_TRUE(client_->connected());
}

TEST_F(HostTest, ControlCommandsUnplugAndReplugTheSimulatedDevice) {
    std::mutex m;
    std::vector<bool> changes;
    const int id = client_->addListener([&](const platform::DeviceInterfaceInfo&, bool arrived) {
        std::lock_guard<std::mutex> g(m);
        changes.push_back(arrived);
    });
    auto handle = open();
    auto pending = send(*handle, IOCTL_USB_READ_EVENT, 8);
    EXPECT_EQ(runHost({"ctl", "unplug"}), 0);
    ASSERT_TRUE(eventually([&] { return client_->interfaces().empty(); }));
    ASSERT_TRUE(pending->wait());
    EXPECT_NE(pending->status, 0u);
    // Requests on the lost device fail at once.
    auto late = send(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(late->wait());
    EXPECT_NE(late->status, 0u);
    EXPECT_EQ(runHost({"ctl", "plug", "1"}), 0);
    ASSERT_TRUE(eventually([&] { return !client_->interfaces().empty(); }));
    EXPECT_TRUE(open());
    EXPECT_EQ(runHost({"ctl", "fault", "no-such-fault"}), 1);
    EXPECT_EQ(runHost({"ctl", "unplug", "7"}), 1);
    client_->removeListener(id);
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));

    // The log tells the unplug, the failed request and the replug, each line with its time.
    const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .+)");
    std::vector<std::string> lines;
    ASSERT_TRUE(eventually([&] {
        std::ifstream file(host_.root() + "/log/zt-kernel.log");
        lines.clear();
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("device arrived") != std::string::npos; }) >= 2;
    }));
    auto firstWith = [&](const char* text) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_LT(firstWith("device arrived"), firstWith("device removed"));
    EXPECT_NE(firstWith("device removed"), lines.end());
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
}

// A host killed outright: what was pending fails with "device not connected", the interface
// goes, and a new host is found again. Cycle after cycle, nothing piles up in the client.
TEST_F(HostTest, AKilledHostFailsPendingRequestsAndANewOneIsFoundAgain) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const int cycles = 20;  // a sanitizer slows each host start past the test's time limit
#else
    const int cycles = 100;
#endif
    int fdsBefore = 0, threadsBefore = 0;
    Clock::duration slowest{};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (cycle == 1) {  // once the first cycle has made whatever is made once
            fdsBefore = countEntries("/proc/self/fd");
            threadsBefore = countEntries("/proc/self/task");
        }
        auto first = open();
        auto second = open();
        ASSERT_TRUE(first && second);
        auto a = send(*first, IOCTL_USB_READ_EVENT, 8);
        auto b = send(*second, IOCTL_USB_READ_EVENTS, 64);
        // The kill comes once both requests have reached the driver.
        auto probe = send(*first, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
        ASSERT_TRUE(probe->wait());
        const auto killedAt = Clock::now();
        stopHost(SIGKILL);
        ASSERT_TRUE(a->wait() && b->wait());
        EXPECT_EQ(a->status, kDeviceNotConnected);
        EXPECT_EQ(b->status, kDeviceNotConnected);
        slowest = std::max(slowest, std::max(a->at, b->at) - killedAt);
        ASSERT_TRUE(eventually([&] { return client_->interfaces().empty(); }));
        auto after = send(*first, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
        ASSERT_TRUE(after->wait());
        EXPECT_EQ(after->status, kDeviceNotConnected);
        first->close();
        second->close();
        first.reset();
        second.reset();
        startHost();
        ASSERT_TRUE(eventually([&] { return !client_->interfaces().empty(); }));
    }
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore) << "descriptors held after every cycle";
    EXPECT_LE(countEntries("/proc/self/task"), threadsBefore) << "threads left after every cycle";
    std::printf("slowest completion after a kill: %lld us\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
}

// A host that stops answering (SIGSTOP, a debugger) is not a device that went: the cancel of a
// request that timed out goes unanswered, and the request ends as cancelled once the bound has
// passed (so that no caller waits for the host), while the device stays listed and the handle
// stays open. Once the host runs again, the same handle answers: nothing was unplugged, and a
// program that counts on the device (its counters, its settings) finds it as it was.
TEST_F(HostTest, AStoppedHostDoesNotAnswerButStaysListedAndItsHandleAnswersWhenItResumes) {
    std::atomic<int> removals{0};
    const int listener = client_->addListener([&](const platform::DeviceInterfaceInfo&, bool arrived) {
        if (!arrived) ++removals;
    });
    auto handle = open();
    ASSERT_TRUE(handle);
    auto read = send(*handle, IOCTL_USB_READ_EVENT, 8);
    auto second = send(*handle, IOCTL_USB_READ_EVENT, 8);
    auto probe = send(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(probe->wait());  // the reads have reached the driver
    ASSERT_EQ(::kill(host_.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resumeOnFailure{host_.pid()};
    ASSERT_TRUE(eventually([&] { return isStopped(host_.pid()); }));

    // The first cancel waits for the host's answer in vain; the second does not wait again.
    handle->cancel(read->id);
    ASSERT_TRUE(read->wait()) << "the cancelled request never ended";
    EXPECT_EQ(read->status, 0xC0000120u);
    handle->cancel(second->id);
    ASSERT_TRUE(second->wait());
    EXPECT_EQ(second->status, 0xC0000120u);
    EXPECT_EQ(client_->interfaces().size(), 1u) << "the stopped host's device is no longer listed";

    ASSERT_EQ(::kill(host_.pid(), SIGCONT), 0);
    auto version = send(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(version->wait());
    EXPECT_EQ(version->status, 0u) << "the handle did not answer once the host ran again";
    EXPECT_EQ(client_->interfaces().size(), 1u);
    EXPECT_EQ(removals, 0) << "a host that did not answer for a while read as an unplug";
    client_->removeListener(listener);
}

// A client that dies with requests pending, or that sends garbage, loses its own connection;
// the host goes on serving the others (a verifier fault in the driver would end the host).
TEST_F(HostTest, AClientThatDiesOrSpeaksNonsenseLeavesTheOthersServed) {
    const std::string path = platform::wire::hostSocketPath();
    for (int i = 0; i < 10; ++i) {
        platform::wire::Channel<platform::wire::HostRecord> dying(platform::wire::connectTo(path));
        platform::wire::Open open;
        open.interface = {platform::Guid{}, client_->interfaces().front().path};
        ASSERT_TRUE(dying.send(open));
        auto opened = dying.receive();
        ASSERT_TRUE(opened);
        EXPECT_EQ(std::get<platform::wire::OpenResult>(*opened).status, 0u);
        platform::wire::Control read;
        read.id = 1;
        read.code = IOCTL_USB_READ_EVENT;
        read.outputLength = 8;
        ASSERT_TRUE(dying.send(read));
    }  // each closes with its request pending, as a process that dies does

    platform::wire::Channel<platform::wire::HostRecord> garbage(platform::wire::connectTo(path));
    const std::uint8_t junk[] = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'};
    ::send(garbage.fd(), junk, sizeof junk, MSG_NOSIGNAL);
    EXPECT_FALSE(garbage.receive());  // the host hung up on it

    auto handle = open();
    ASSERT_TRUE(handle);
    auto version = send(*handle, IOCTL_USB_GET_DRIVER_VERSION, kDriverVersionBlockSize);
    ASSERT_TRUE(version->wait());
    EXPECT_EQ(version->status, 0u);
    EXPECT_EQ(::kill(host_.pid(), 0), 0);
}

// A client registers its events again on every change of the settings, and the driver references
// them afresh each time: an event keeps one signal word however often it is referenced, from one
// handle or several, while a handle that referenced it lasts. (Words beyond what one wait can
// sleep on would make a blocked wait look at them every millisecond.)
TEST_F(HostTest, AnEventKeepsOneSignalWordHoweverOftenTheDriverReferencesIt) {
    auto event = std::make_shared<platform::Event>(platform::EventReset::Auto, false);
    const platform::HandleValue value = platform::HandleTable::instance().insert(event);
    const ClientRegistrationBlock both{value, value};
    std::vector<std::uint8_t> registration(sizeof both);
    std::memcpy(registration.data(), &both, sizeof both);
    const auto status = [](platform::DeviceConnection& handle, std::uint32_t code, std::vector<std::uint8_t> input) {
        auto r = send(handle, code, 0, std::move(input));
        return r->wait() ? r->status : ~0u;
    };
    auto first = open(), second = open();
    ASSERT_TRUE(first && second);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(status(*first, IOCTL_AUDIO_REGISTER_CLIENT, registration), 0u) << i;
        ASSERT_EQ(status(*first, IOCTL_AUDIO_UNREGISTER_CLIENT, {}), 0u) << i;
    }
    ASSERT_EQ(status(*first, IOCTL_AUDIO_REGISTER_CLIENT, registration), 0u);
    EXPECT_EQ(signalWords(*event), 1u);
    ASSERT_EQ(status(*second, IOCTL_AUDIO_REGISTER_CLIENT, registration), 0u);
    EXPECT_EQ(signalWords(*event), 1u) << "another handle shares it";
    first->close();
    EXPECT_EQ(signalWords(*event), 1u) << "kept for the handle that still holds it";
    second->close();
    EXPECT_EQ(signalWords(*event), 0u) << "gone with the last handle";
    platform::HandleTable::instance().close(value);
}

// The folder of the host's socket is private when the host serves, even where it was loosened
// by hand before; one that belongs to another user keeps the host from starting.
TEST(HostFolderTest, TheRuntimeFolderIsPrivateOrTheHostRefusesToStart) {
    {
        ZtKernelProcess host;
        const std::string run = host.root() + "/run";
        ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
        ASSERT_TRUE(host.start());
        struct stat st{};
        ASSERT_EQ(::stat(run.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(host.stopCleanly(), "");
    }
    if (::getuid() != 0) return;  // only root can hand a folder to another user
    ZtKernelProcess host;
    const std::string run = host.root() + "/run";
    ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
    ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ZtKernelProcess::run({}), 1);
}

// A relative root is made absolute once, from the folder zt-kernel starts in: what it says it
// serves is the folder its socket is in, which a client anywhere else can be pointed at.
TEST(HostFolderTest, ARelativeRootIsServedAndNamedAsTheFolderItMeans) {
    ZtKernelProcess host;  // the folder the host starts in
    const std::string output = host.root() + "/out";
    platform::testing::tChildStart start;
    start.arguments = {ZT_KERNEL_PROGRAM};
    start.environment = {"ZT_PLATFORM_ROOT=state"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZT_PLATFORM_ROOT=", 17) != 0) start.environment.push_back(*e);
    start.folder = host.root();
    start.files = {{1, output, O_WRONLY | O_CREAT | O_TRUNC}};
    pid_t pid = 0;
    ASSERT_EQ(platform::testing::spawnTied(start, &pid), 0);
    auto said = [&] {
        std::ifstream in(output);
        std::string line;
        std::getline(in, line);
        return line;
    };
    EXPECT_TRUE(eventually([&] { return !said().empty(); }));
    EXPECT_EQ(said(), "zt-kernel: serving " + host.root() + "/state");
    struct stat st{};
    EXPECT_EQ(::stat((host.root() + "/state/run/zt-kernel.sock").c_str(), &st), 0);
    platform::setRootVariable((host.root() + "/state").c_str());
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "list"}), 0);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The host's log names devices and their serial numbers: it and its folder are for their user
// alone, whether the host makes them or finds them left readable by an older run.
TEST(HostFolderTest, TheLogAndItsFolderArePrivate) {
    for (const bool leftLoose : {false, true}) {
        SCOPED_TRACE(leftLoose ? "left readable by an older run" : "made by the host");
        ZtKernelProcess host;
        const std::string root = host.root() + "/state";  // missing: the host makes it
        platform::setRootVariable(root.c_str());
        const std::string log = root + "/log/zt-kernel.log";
        if (leftLoose) {
            ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
            ASSERT_EQ(::mkdir((root + "/log").c_str(), 0755), 0);
            std::ofstream(log) << "an older line\n";
            ASSERT_EQ(::chmod((root + "/log").c_str(), 0755), 0);
            ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
        }
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(eventually([&] {
            std::ifstream in(log);
            return std::string(std::istreambuf_iterator<char>(in), {}).find("device arrived") != std::string::npos;
        }));
        auto modeOf = [](const std::string& path) {
            struct stat st{};
            return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
        };
        if (!leftLoose) {
            EXPECT_EQ(modeOf(root), 0700u);
        }
        EXPECT_EQ(modeOf(root + "/log"), 0700u);
        EXPECT_EQ(modeOf(log), 0600u);
        EXPECT_EQ(host.stopCleanly(), "");
    }
}

// A device that does not answer control requests, as a user meets it: the driver's start fails
// and the log says where (no handshake), or the start waits, the log naming the request, until
// the device is unplugged (NAKs). Either way no interface is served until the device behaves.
TEST(HostFaultTest, ADeviceThatDoesNotAnswerControlRequestsIsNotServedAndTheLogSaysWhy) {
    struct Case {
        const char* fault;
        const char* logged;
    } cases[] = {
        {"control-never-answers", "UsbTargetDeviceSelectConfig() failed with status C0000001 (UNSUCCESSFUL)!"},
        {"control-naks",
         "zt-kernel: device 1 NAKs GET_DESCRIPTOR (80 06 0303 0000 00FF); the request waits until the device answers "
         "or is unplugged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ZtKernelProcess host;
        ASSERT_TRUE(host.start({"--fault", c.fault}));
        platform::HostClient client(platform::wire::hostSocketPath());
        auto logHas = [&](const std::string& text) {
            std::ifstream file(host.root() + "/log/zt-kernel.log");
            std::ostringstream all;
            all << file.rdbuf();
            return all.str().find(text) != std::string::npos;
        };
        EXPECT_TRUE(eventually([&] { return logHas(c.logged); })) << "the log does not tell: " << c.logged;
        EXPECT_TRUE(eventually([&] { return client.connected(); }));
        EXPECT_TRUE(client.interfaces().empty());
        // Unplugging ends a start that waits; with the fault cleared the device starts.
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug"}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "clear"}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "plug"}), 0);
        EXPECT_TRUE(eventually([&] { return !client.interfaces().empty(); }));
        EXPECT_EQ(host.stopCleanly(), "");
    }
}

// One device whose start waits on its hardware, as a user meets it: the control commands say
// what was not done, another device's unplug reaches the driver and the clients, and clearing
// the fault lets the waiting start finish.
TEST(HostFaultTest, ADeviceWhoseStartWaitsHoldsUpNoOtherAndTheCommandsTellWhatHappened) {
    ZtKernelProcess host;
    ASSERT_TRUE(host.start({"--devices", "2"}));
    platform::HostClient client(platform::wire::hostSocketPath());
    ASSERT_TRUE(eventually([&] { return client.interfaces().size() == 2; }));
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "fault", "control-naks", "1"}), 0);
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug", "1"}), 0);
    std::string error;
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "plug", "1"}, &error), 1);
    EXPECT_NE(error.find("device 1 is plugged in, but the driver has not started it"), std::string::npos) << error;
    EXPECT_NE(host.logText().find("zt-kernel: ctl \"plug 1\" not done: device 1 is plugged in"), std::string::npos);
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug", "2"}, &error), 0) << error;
    EXPECT_TRUE(eventually([&] { return client.interfaces().empty(); })) << "device 2 is still served";
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "clear", "1"}), 0);
    EXPECT_TRUE(eventually([&] { return client.interfaces().size() == 1; })) << "device 1's start never finished";
    std::string list;
    EXPECT_EQ(ZtKernelProcess::run({"ctl", "list"}, nullptr, &list), 0);
    EXPECT_EQ(list, "1 ZT1-00042 plugged\n2 ZT1-00043 unplugged\n");
    EXPECT_EQ(host.stopCleanly(), "");
}

// The audio settings chosen on a device survive a start that fails in between, as a user meets
// it: the fault set, the device replugged (the start fails, or waits until the next unplug),
// then the fault cleared and the device replugged again.
TEST(HostFaultTest, AFailedStartKeepsTheUsersAudioSettings) {
    struct Case {
        const char* fault;
        const char* logged;  // once the failed start has come this far
    } cases[] = {
        {"control-never-answers", "UsbTargetDeviceSelectConfig() failed"},
        {"control-naks", "the request waits until the device answers or is unplugged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ZtKernelProcess host;
        ASSERT_TRUE(host.start());
        platform::HostClient client(platform::wire::hostSocketPath());
        auto openDevice = [&] { return openFirstDevice(client); };
        auto handle = openDevice();
        ASSERT_TRUE(handle);
        const std::uint32_t rate = 48000;
        const BufferSettingsBlock chosen{6, 0, 2};  // 256 samples at 48000 Hz, 2 ms
        auto setRate = send(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, 16,
                            {reinterpret_cast<const std::uint8_t*>(&rate), reinterpret_cast<const std::uint8_t*>(&rate + 1)});
        ASSERT_TRUE(setRate->wait());
        ASSERT_EQ(setRate->status, 0u);
        auto setBuffers = send(*handle, IOCTL_AUDIO_SET_BUFFER_SETTINGS, 0,
                               {reinterpret_cast<const std::uint8_t*>(&chosen),
                                reinterpret_cast<const std::uint8_t*>(&chosen + 1)});
        ASSERT_TRUE(setBuffers->wait());
        ASSERT_EQ(setBuffers->status, 0u);
        handle.reset();

        EXPECT_EQ(ZtKernelProcess::run({"ctl", "fault", c.fault}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug"}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "plug"}), 1) << "the device did not start";
        EXPECT_TRUE(eventually([&] {
            std::ifstream file(host.root() + "/log/zt-kernel.log");
            return std::string(std::istreambuf_iterator<char>(file), {}).find(c.logged) != std::string::npos;
        })) << "the start did not fail";
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "clear"}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug"}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "plug"}), 0);

        handle = openDevice();
        ASSERT_TRUE(handle);
        auto latency = send(*handle, IOCTL_AUDIO_GET_LATENCY, sizeof(LatencyInfoBlock));
        auto buffers = send(*handle, IOCTL_AUDIO_GET_BUFFER_SETTINGS, sizeof(BufferSettingsBlock));
        ASSERT_TRUE(latency->wait() && buffers->wait());
        ASSERT_EQ(latency->status, 0u);
        ASSERT_EQ(buffers->status, 0u);
        LatencyInfoBlock now{};
        BufferSettingsBlock nowBuffers{};
        std::memcpy(&now, latency->output.data(), sizeof now);
        std::memcpy(&nowBuffers, buffers->output.data(), sizeof nowBuffers);
        EXPECT_EQ(now.sampleRate, 48000u);
        EXPECT_EQ(nowBuffers.presetIndex, 6);
        EXPECT_EQ(nowBuffers.bufferFrames, 256u);
        EXPECT_EQ(nowBuffers.usbBufferMs, 2u);
        handle.reset();
        EXPECT_EQ(host.stopCleanly(), "");
    }
}

// A setting answered with success is stored: the client kills the host the moment it has the
// answer, and the host started again runs what the client was answered. A driver that answers
// before it stores loses the setting.
TEST(HostFaultTest, ASettingAnsweredWithSuccessOutlivesAHostKilledOnTheAnswer) {
    struct Step {
        std::uint32_t rate;          // a sample rate to set, or 0
        BufferSettingsBlock buffers;  // else these buffer settings
    } steps[] = {{44100, {}}, {0, {3, 0, 4}}, {96000, {}}, {0, {7, 0, 1}}, {44100, {}}};
    ZtKernelProcess host;
    ASSERT_TRUE(host.start());
    platform::HostClient client(platform::wire::hostSocketPath());
    auto openDevice = [&] { return openFirstDevice(client); };
    // What the device runs: its rate, buffer preset and USB buffer.
    auto running = [&](platform::DeviceConnection& handle) {
        auto latency = send(handle, IOCTL_AUDIO_GET_LATENCY, sizeof(LatencyInfoBlock));
        auto buffers = send(handle, IOCTL_AUDIO_GET_BUFFER_SETTINGS, sizeof(BufferSettingsBlock));
        EXPECT_TRUE(latency->wait() && buffers->wait());
        EXPECT_EQ(latency->status | buffers->status, 0u);
        LatencyInfoBlock l{};
        BufferSettingsBlock b{};
        std::memcpy(&l, latency->output.data(), sizeof l);
        std::memcpy(&b, buffers->output.data(), sizeof b);
        return std::make_tuple(l.sampleRate, b.presetIndex, b.usbBufferMs);
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rate ? "rate " + std::to_string(step.rate) : "preset " + std::to_string(step.buffers.presetIndex));
        auto handle = openDevice();
        ASSERT_TRUE(handle);
        auto set = std::make_shared<Result>();
        set->output.resize(sizeof(LatencyInfoBlock));
        auto killOnSuccess = [pid = host.pid(), record = recordInto(set)](std::uint32_t status, std::uint32_t bytes) {
            if (status == 0) ::kill(pid, SIGKILL);
            record(status, bytes);
        };
        if (step.rate)
            handle->control(IOCTL_AUDIO_SET_SAMPLE_RATE, &step.rate, sizeof step.rate, set->output.data(),
                            sizeof(LatencyInfoBlock), killOnSuccess);
        else
            handle->control(IOCTL_AUDIO_SET_BUFFER_SETTINGS, &step.buffers, sizeof step.buffers, nullptr, 0, killOnSuccess);
        ASSERT_TRUE(set->wait());
        ASSERT_EQ(set->status, 0u);
        host.stop(SIGKILL);  // reaps the host killed on the answer
        handle.reset();
        ASSERT_TRUE(eventually([&] { return client.interfaces().empty(); }));
        ASSERT_TRUE(host.start());
        handle = openDevice();
        ASSERT_TRUE(handle);
        const auto [rate, preset, usbBufferMs] = running(*handle);
        if (step.rate) {
            EXPECT_EQ(rate, step.rate) << "the rate answered with success did not outlive the kill";
        } else {
            EXPECT_EQ(preset, step.buffers.presetIndex) << "the preset answered with success did not outlive the kill";
            EXPECT_EQ(usbBufferMs, step.buffers.usbBufferMs) << "the USB buffer answered with success did not outlive the kill";
        }
    }
    EXPECT_EQ(host.stopCleanly(), "");
}

// A log that cannot be opened (its name taken by a folder, a log folder that is a file) leaves
// the host serving, and standard error says so in one line naming the file and the reason.
TEST(HostFolderTest, AHostWithoutItsLogServesOnAndSaysSo) {
    struct Case {
        const char* name;
        const char* makeFolder;  // under the root
        const char* makeFile;
        const char* said;
    } cases[] = {
        {"a folder in the log's place", "log/zt-kernel.log", nullptr,
         "log/zt-kernel.log: Is a directory"},
        {"a file in the log folder's place", nullptr, "log", "log: not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZtKernelProcess host;
        if (c.makeFolder) std::filesystem::create_directories(host.root() + "/" + c.makeFolder);
        if (c.makeFile) std::ofstream(host.root() + "/" + c.makeFile) << "not a folder\n";
        ASSERT_TRUE(host.start());
        platform::HostClient client(platform::wire::hostSocketPath());
        EXPECT_TRUE(eventually([&] { return !client.interfaces().empty(); }));
        const std::string said = host.errorOutput();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.rfind("zt-kernel: no log file: " + host.root() + "/", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(host.stopCleanly(), "");
    }
}

// The driver's settings where the machine hive cannot be read (its change log a folder): the start
// says so, and every setting changed afterwards, which cannot be stored either, is refused with an
// error status and told on standard error and in the log, naming its key and the reason.
TEST(HostFolderTest, ASettingThatCannotBeStoredInAnUnreadableMachineHiveIsTold) {
    ZtKernelProcess host;
    const std::string log = host.root() + "/registry/machine.hive.log";
    std::filesystem::create_directories(log);
    ASSERT_TRUE(host.start());
    platform::HostClient client(platform::wire::hostSocketPath());
    ASSERT_TRUE(eventually([&] { return !client.interfaces().empty(); }));
    std::uint32_t status = 1;
    auto handle = client.open(client.interfaces().front().path, status);
    ASSERT_TRUE(handle);
    for (const std::uint32_t rate : {48000u, 44100u}) {
        auto set = send(*handle, IOCTL_AUDIO_SET_SAMPLE_RATE, 16,
                        {reinterpret_cast<const std::uint8_t*>(&rate), reinterpret_cast<const std::uint8_t*>(&rate + 1)});
        ASSERT_TRUE(set->wait());
        EXPECT_EQ(set->status, 0xC0000001u) << "a setting that cannot be stored is refused";
    }
    handle.reset();
    const std::string said = host.errorOutput();
    const std::string why = log + ": Is a directory";
    const std::string read = "registry: cannot read HKEY_LOCAL_MACHINE: " + why;
    // Each key the driver writes its settings to is told once, with the file and the reason.
    auto storedLines = [&](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("registry: cannot store a change to HKEY_LOCAL_MACHINE\\SYSTEM\\");
            if (at != std::string::npos && line.size() > why.size() && line.compare(line.size() - why.size() - 4, std::string::npos, " in " + why) == 0)
                lines.push_back(line.substr(at));
        }
        return lines;
    };
    EXPECT_NE(said.find(read), std::string::npos) << said;
    const std::vector<std::string> told = storedLines(said);
    EXPECT_FALSE(told.empty()) << said;
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()).size(), told.size()) << said;
    EXPECT_EQ(storedLines(host.logText()), told) << host.logText();
    EXPECT_EQ(host.stopCleanly(), "");
}

// A host stopped by its signal unplugs its devices, and every arrival and every removal reaches
// its log before it ends, with one device or several. Stopped at once after the arrivals, as a
// user's Ctrl+C meets it, a removal still on its way used to be dropped.
TEST(HostStopTest, EveryArrivalAndRemovalReachesTheLogBeforeTheHostEnds) {
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const std::size_t devices : {1u, 2u}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(devices) + " devices, round " + std::to_string(round));
            ZtKernelProcess host;
            ASSERT_TRUE(host.start({"--devices", std::to_string(devices)}));
            ASSERT_TRUE(eventually([&] { return count(host.logText(), "device arrived") == devices; }));
            EXPECT_EQ(host.stopCleanly(), "");
            const std::string log = host.logText();
            EXPECT_EQ(count(log, "device arrived"), devices) << log;
            EXPECT_EQ(count(log, "device removed"), devices) << log;
            // The host's own start and stop are told apart from a device's plugging.
            EXPECT_EQ(count(log, "zt-kernel: serving " + host.root()), 1u) << log;
            EXPECT_LT(log.find("zt-kernel: serving"), log.find("device arrived")) << log;
            EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1).substr(24).rfind(
                          "zt-kernel: stopped by SIGTERM from process " + std::to_string(::getpid()) + " (", 0),
                      0u)
                << log;
        }
    }
}

// Each stop signal stops the host the same way: the terminal it runs in closed (SIGHUP) as well
// as Ctrl+C and a terminate. Its devices are removed and told in the log, the driver stores their
// settings as it lets them go, and the host says it stopped, by which signal from which process,
// and ends with code 0.
TEST(HostStopTest, EachStopSignalStopsTheHostCleanly) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ZtKernelProcess host;
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(eventually([&] { return host.logText().find("device arrived") != std::string::npos; }));
        const int status = host.stop(signal);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        const std::string stopped = std::string("zt-kernel: stopped by SIG") + sigabbrev_np(signal) + " from process " +
                                    std::to_string(::getpid()) + " (";
        EXPECT_NE(host.output().find(stopped), std::string::npos) << host.output();
        EXPECT_NE(host.logText().find(stopped), std::string::npos) << host.logText();
        EXPECT_NE(host.logText().find("device removed"), std::string::npos) << host.logText();
        EXPECT_TRUE(platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine,
                                                                   kDeviceSettingsKey, u"SampleRate"))
            << "the settings were not stored";
    }
}

namespace {

// What a search of every device transport lists.
std::size_t interfacesFound() {
    std::size_t n = 0;
    for (platform::DeviceTransport* t : platform::DeviceTransport::transports()) n += t->interfaces().size();
    return n;
}

// Says why on standard error and answers the code.
int failure(int code, const char* why) {
    std::fprintf(stderr, "%s\n", why);
    return code;
}

// In a process that searched for devices and listened for their arrival before any host served
// on its platform root, as a panel started at login does: 0 once the host started afterwards is
// found by a search and its interface has reached the listener, else what was missing.
int searchThenStartTheHost() {
    ZtKernelProcess host;  // the root, with no host on it yet
    if (interfacesFound() != 0) return failure(2, "an interface before the host started");
    std::mutex mutex;
    int arrivals = 0;
    std::vector<std::pair<platform::DeviceTransport*, int>> listening;
    const int watcher = platform::DeviceTransport::addWatcher([&](platform::DeviceTransport* t, bool registered) {
        std::lock_guard<std::mutex> g(mutex);
        if (registered) listening.emplace_back(t, t->addListener([&](const platform::DeviceInterfaceInfo&, bool arrived) {
            std::lock_guard<std::mutex> g(mutex);
            arrivals += arrived;
        }));
    });
    int code = 0;
    if (!host.start())
        code = failure(3, "the host did not start");
    else if (!eventually([&] {
                 std::lock_guard<std::mutex> g(mutex);
                 return arrivals > 0;
             }))
        code = failure(4, "no arrival reached the listener");
    else if (interfacesFound() == 0)
        code = failure(5, "a search after the arrival found nothing");
    platform::DeviceTransport::removeWatcher(watcher);
    {
        std::lock_guard<std::mutex> g(mutex);
        for (auto [t, id] : listening) t->removeListener(id);
    }
    const std::string stopped = host.stopCleanly();
    if (!stopped.empty() && code == 0) code = failure(6, stopped.c_str());
    return code;
}

}  // namespace

// Whether and where a process follows a host is settled once, at its first search: that search
// is made in a process of its own.
TEST(HostLateStartTest, AHostThatStartsAfterTheFirstSearchIsFoundAndItsInterfacesArrive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(searchThenStartTheHost()), ::testing::ExitedWithCode(0), "");
}
