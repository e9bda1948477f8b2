// The control panel as a process beside zt-kernel, on an Xvfb of its own: how soon its window
// shows its first picture, what it costs while it shows and nothing changes, and how long a click
// on a drop-down row takes to reach the driver. Each figure sits beside a baseline of the same run.
#include "PanelProbe.h"
#include "platform/HostClient.h"
#include "zt1usb.h"

#include <benchmark/benchmark.h>

#include "PanelProcessTest.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A display of its own in front of the Xvfb, counting the bytes its clients send to the server.
class XByteCounter {
public:
    explicit XByteCounter(const std::string& serverName) {
        server_ = "/tmp/.X11-unix/X" + serverName.substr(1);
        for (int n = 400 + ::getpid() % 400; n < 1000 && listener_ < 0; ++n) {
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            if (::access(path.c_str(), F_OK) == 0) continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0) {
                listener_ = fd;
                path_ = path;
                name_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
        thread_ = std::thread([this] { run(); });
    }
    ~XByteCounter() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    const std::string& name() const { return name_; }
    std::uint64_t toServer() const { return toServer_; }

private:
    static int connectTo(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void run() {
        std::vector<std::pair<int, int>> pairs;  // client, server
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (auto& p : pairs) {
                fds.push_back({p.first, POLLIN, 0});
                fds.push_back({p.second, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            const std::size_t polled = pairs.size();  // a pair accepted now has no descriptors polled yet
            if (fds[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = connectTo(server_);
                if (client >= 0 && server >= 0) {
                    pairs.emplace_back(client, server);
                } else {
                    if (client >= 0) ::close(client);
                    if (server >= 0) ::close(server);
                }
            }
            for (std::size_t i = 0; i < polled; ++i) {
                const bool fromClient = relay(fds[1 + 2 * i], pairs[i].first, pairs[i].second, true);
                const bool fromServer = relay(fds[2 + 2 * i], pairs[i].second, pairs[i].first, false);
                if (!fromClient || !fromServer) {
                    ::close(pairs[i].first);
                    ::close(pairs[i].second);
                    pairs[i] = {-1, -1};
                }
            }
            pairs.erase(std::remove(pairs.begin(), pairs.end(), std::make_pair(-1, -1)), pairs.end());
        }
        for (auto& p : pairs) {
            ::close(p.first);
            ::close(p.second);
        }
    }
    bool relay(const pollfd& from, int in, int out, bool counted) {
        if (!(from.revents & (POLLIN | POLLHUP | POLLERR))) return true;
        char buffer[65536];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n <= 0) return false;
        if (counted) toServer_ += static_cast<std::uint64_t>(n);
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::write(out, buffer + sent, static_cast<std::size_t>(n - sent));
            if (w <= 0) return false;
            sent += w;
        }
        return true;
    }

    std::string server_, path_, name_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> toServer_{0};
    std::thread thread_;
};

// The end-to-end fixture, used outside GoogleTest's runner: one Xvfb and one zt-kernel per benchmark.
class Session : public e2e::PanelProcessTest {
public:
    Session() {
        SetUpTestSuite();
        startKernel();
    }
    ~Session() override {
        TearDown();
        TearDownTestSuite();
    }
    void TestBody() override {}
    using PanelProcessTest::click;
    using PanelProcessTest::kernelPid;
    using PanelProcessTest::driverSampleRate;
    using PanelProcessTest::grab;
    using PanelProcessTest::panelWindow;
    using PanelProcessTest::startPanel;
    using PanelProcessTest::waitForExit;
    using PanelProcessTest::waitUntil;
    static Display* x() { return display; }
    static std::string serverName() { return server->name(); }

    void endPanel(pid_t pid) {
        ::kill(pid, SIGTERM);
        waitForExit(pid);
        waitUntil([&] { return panelWindow() == 0; }, 5000ms);
    }
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool painted(Session& s) {
    const ::Window w = s.panelWindow();
    if (!w) return false;
    const e2e::Pixels p = s.grab(w);
    return std::any_of(p.pixels.begin(), p.pixels.end(), [](std::uint32_t c) { return c != 0; });
}

// Baseline: a process that starts and ends at once.
void BM_ProcessStartBaseline(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
        posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
        ::waitpid(pid, nullptr, 0);
        state.SetIterationTime(since(start));
    }
}
BENCHMARK(BM_ProcessStartBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// From the panel's start to the first picture of its window on the display (zt-kernel running).
void BM_FirstPaint(benchmark::State& state) {
    Session s;
    for (auto _ : state) {
        const auto start = Clock::now();
        const pid_t pid = s.startPanel();
        while (!painted(s) && since(start) < 20) std::this_thread::sleep_for(1ms);
        state.SetIterationTime(since(start));
        state.PauseTiming();
        s.endPanel(pid);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

std::uint64_t cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return utime + stime;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The panel shown on the Audio Settings page with a device, nothing changing: its share of one
// core, the bytes it sends to the X server per second, its resident memory. Baseline: zt-kernel's
// own share over the same time.
void BM_IdlePanel(benchmark::State& state) {
    Session s;
    XByteCounter counter(s.serverName());
    const pid_t pid = s.startPanel({}, counter.name());
    s.waitUntil([&] { return painted(s); });
    std::this_thread::sleep_for(3s);  // past the start's polls
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (auto _ : state) {
        const std::uint64_t cpu = cpuTicks(pid);
        const std::uint64_t kernelCpu = cpuTicks(s.kernelPid());
        const std::uint64_t bytes = counter.toServer();
        const auto start = Clock::now();
        std::this_thread::sleep_for(10s);
        const double seconds = since(start);
        state.SetIterationTime(seconds);
        state.counters["cpu_percent"] = 100.0 * static_cast<double>(cpuTicks(pid) - cpu) / ticksPerSecond / seconds;
        state.counters["kernel_cpu_percent"] =
            100.0 * static_cast<double>(cpuTicks(s.kernelPid()) - kernelCpu) / ticksPerSecond / seconds;
        state.counters["x_bytes_per_s"] = static_cast<double>(counter.toServer() - bytes) / seconds;
        state.counters["rss_kib"] = static_cast<double>(residentKiB(pid));
    }
    s.endPanel(pid);
}
BENCHMARK(BM_IdlePanel)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// A click on a row of the sample-rate drop-down until the driver answers the new rate, the rows
// 96000 and 48000 by turns. Baseline: one read of the rate over the host's socket.
void BM_ClickToDriverRate(benchmark::State& state) {
    RECT dropDown{}, rows[2]{};
    {
        e2e::PanelProbe probe(u"", true);
        dropDown = probe.rectOf(u"menuSampleRate");
        rows[0] = probe.rowOf(u"menuSampleRate", u"96000");
    }
    {
        e2e::PanelProbe probe(u"", true);
        rows[1] = probe.rowOf(u"menuSampleRate", u"48000");
    }
    Session s;
    const pid_t pid = s.startPanel();
    s.waitUntil([&] { return painted(s); });
    std::this_thread::sleep_for(2s);
    const std::uint32_t rates[2] = {96000, 48000};
    int turn = 0;
    double readSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ::Window w = s.panelWindow();
        s.click(w, (dropDown.left + dropDown.right) / 2, (dropDown.top + dropDown.bottom) / 2);
        std::this_thread::sleep_for(300ms);  // the menu opens
        const RECT& row = rows[turn];
        state.ResumeTiming();
        const auto start = Clock::now();
        s.click(w, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
        std::uint32_t rate = 0;
        while ((rate = s.driverSampleRate()) != rates[turn] && since(start) < 20) {
        }
        state.SetIterationTime(since(start));
        const auto read = Clock::now();
        s.driverSampleRate();
        readSeconds += since(read);
        turn ^= 1;
        std::this_thread::sleep_for(1s);
    }
    state.counters["rate_read_ms"] = 1000.0 * readSeconds / static_cast<double>(state.iterations());
    s.endPanel(pid);
}
BENCHMARK(BM_ClickToDriverRate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
