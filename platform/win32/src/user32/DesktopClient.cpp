#include "user32/DesktopClient.h"
#include "user32/DesktopPeers.h"
#include "user32/Presenter.h"
#include "user32/UserState.h"

#include "desktop/DesktopTable.h"
#include "platform/Dispatcher.h"
#include "platform/Spawn.h"
#include "platform/Text.h"
#include "shell32/NotificationArea.h"
#include "shell32/TrayOwners.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::user32 {
namespace {

constexpr auto kAnswerTime = std::chrono::seconds(5);
constexpr std::uint64_t kAckKey = 1ull << 63;
constexpr int kRejoinAttempts = 5;

std::atomic<bool> programAskedToJoin{false};

bool askedToJoin() {
    auto on = [](const char* name) {
        const char* v = std::getenv(name);
        return v && std::strcmp(v, "1") == 0;
    };
    return programAskedToJoin || on("ZT_DESKTOP") || on("ZT_PRESENT");
}

std::string brokerProgram() {
    if (const char* p = std::getenv("ZT_DESKTOP_PROGRAM")) return p;
#ifdef ZT_DESKTOP_PROGRAM
    return ZT_DESKTOP_PROGRAM;
#else
    return "zt-desktop";
#endif
}

// Starts the broker in a session of its own, so that it outlives this process, and afresh (no
// signal blocked or ignored), so that it can be stopped; its process id,
// or -1 when it could not be started.
pid_t startBroker() {
    const std::string program = brokerProgram();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const SpawnAttributes attributes(POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv, environ);
    if (failed) {
        std::fprintf(stderr, "desktop: cannot start %s: %s\n", program.c_str(), std::strerror(failed));
        return -1;
    }
    return pid;
}

enum class eBroker { Running, EndedWell, Failed };

// How the broker that this process started is doing; one that has ended is reaped, one that
// failed told on standard error. One that ends well found another broker serving.
eBroker brokerState(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return eBroker::Running;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return eBroker::EndedWell;
    if (WIFEXITED(status))
        std::fprintf(stderr, "desktop: %s ended with status %d before it listened\n", brokerProgram().c_str(),
                     WEXITSTATUS(status));
    else
        std::fprintf(stderr, "desktop: %s ended by signal %d before it listened\n", brokerProgram().c_str(),
                     WTERMSIG(status));
    return eBroker::Failed;
}

// Connects to the broker, starting one when none listens. Waits for it to listen, but not once it
// has ended in failure (as on a root it cannot write to).
int connectToBroker() {
    const std::string path = wire::desktopSocketPath();
    int fd = wire::connectTo(path);
    if (fd >= 0) return fd;
    const pid_t broker = startBroker();
    if (broker < 0) return -1;
    eBroker state = eBroker::Running;
    for (int i = 0; i < 500 && fd < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fd = wire::connectTo(path);
        if (fd < 0 && state == eBroker::Running) state = brokerState(broker);
        if (state == eBroker::Failed) return -1;
    }
    if (state == eBroker::Running)
        std::thread([broker] {
            int status;
            ::waitpid(broker, &status, 0);
        }).detach();
    return fd;
}

// The base of the handle range a window of the desktop belongs to, and so of its process; 0 for
// a handle outside every range.
std::uint64_t rangeBase(HWND hwnd) {
    const auto value = reinterpret_cast<std::uint64_t>(hwnd);
    if (value < desktop::kFirstHandleBase) return 0;
    return value - (value - desktop::kFirstHandleBase) % desktop::kHandleRange;
}

std::uint32_t stateBits(const Window* w) {
    std::uint32_t bits = 0;
    if (w->visible) bits |= desktop::kWindowVisible;
    if (w->state == ShowState::Minimized) bits |= desktop::kWindowMinimized;
    if (w->messageOnly) bits |= desktop::kWindowMessageOnly;
    return bits;
}

}  // namespace

void DesktopClient::askToJoin() { programAskedToJoin = true; }

DesktopClient* DesktopClient::get() {
    static DesktopClient* client = [] () -> DesktopClient* {
        if (!askedToJoin()) return nullptr;
        // The broker may be ending just as this process connects: then it starts anew.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int fd = connectToBroker();
            if (fd < 0) break;
            auto* c = new DesktopClient(fd);  // lives as long as the process
            if (c->greet()) return c;
            delete c;
        }
        std::fprintf(stderr, "desktop: cannot join the desktop at %s\n", wire::desktopSocketPath().c_str());
        return nullptr;
    }();
    return client;
}

DesktopClient::DesktopClient(int fd) : channel_(fd), processId_(static_cast<std::uint32_t>(::getpid())) {}

desktop::ShownOn DesktopClient::shownOn() {
    Presenter* p = presenter();
    return desktop::ShownOn{p ? p->displayName() : std::string()};
}

bool DesktopClient::greet() {
    if (!channel_.send(desktop::DesktopHello{processId_})) return false;
    auto answer = channel_.receive();
    const auto* welcome = answer ? std::get_if<desktop::DesktopWelcome>(&*answer) : nullptr;
    if (!welcome || !channel_.send(shownOn())) return false;
    base_ = welcome->base;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        state().nextWindow = std::max<std::uintptr_t>(state().nextWindow, base_ + 0x10);
    }
    // Without a socket of its own, others reach this process through the broker.
    DesktopPeers::listen(wire::desktopPeerSocketPath(base_),
                         [this](const std::shared_ptr<Channel>& from, desktop::DesktopRecord& m) {
                             const auto* send = std::get_if<desktop::Send>(&m);
                             if (!send) return false;  // the only record taken there
                             takeSend(from, *send);
                             return true;
                         });
    std::thread([this] { read(); }).detach();
    return true;
}

std::uint64_t DesktopClient::nextId() {
    std::lock_guard<std::mutex> g(mutex_);
    return nextId_++;
}

std::optional<desktop::DesktopRecord> DesktopClient::request(const desktop::DesktopRecord& m, std::uint64_t key) {
    std::unique_lock<std::mutex> g(mutex_);
    if (ended_) return std::nullopt;
    requests_[key];
    g.unlock();
    const bool sent = channel_.send(m);
    g.lock();
    std::optional<desktop::DesktopRecord> answer;
    if (sent) answered_.wait_for(g, kAnswerTime, [&] { return ended_ || requests_[key].has_value(); });
    answer = std::move(requests_[key]);
    requests_.erase(key);
    return answer;
}

// The record that shows a window of this process to the others; false for one that is not on the
// desktop.
bool DesktopClient::describe(HWND hwnd, desktop::WindowAdd& m) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = findWindow(hwnd);
    if (!w || w->parent) return false;
    const auto value = reinterpret_cast<std::uint64_t>(hwnd);
    if (value < base_ || value >= base_ + desktop::kHandleRange) return false;  // made before joining
    m.hwnd = value;
    m.processId = processId_;
    m.threadId = w->queue->threadId;
    m.state = stateBits(w);
    m.className = w->cls->name;
    m.title = w->text;
    return true;
}

void DesktopClient::publish(HWND hwnd) {
    desktop::WindowAdd m;
    if (!describe(hwnd, m)) return;
    bool first;
    {
        std::lock_guard<std::mutex> g(mutex_);
        first = !published_[hwnd];
        published_[hwnd] = true;
    }
    if (first)
        request(m, m.hwnd | kAckKey);
    else
        channel_.send(m);
}

void DesktopClient::withdraw(HWND hwnd) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!published_.erase(hwnd)) return;
    }
    channel_.send(desktop::WindowRemove{reinterpret_cast<std::uint64_t>(hwnd)});
}

std::vector<desktop::WindowEntry> DesktopClient::find(std::uint32_t by, const std::u16string& className,
                                                      const std::u16string& windowName) {
    const desktop::FindWindows m{nextId(), by, className, windowName};
    auto answer = request(m, m.id);
    std::vector<desktop::WindowEntry> out;
    auto* list = answer ? std::get_if<desktop::WindowList>(&*answer) : nullptr;
    if (!list) return out;
    for (auto& w : list->windows)
        if (w.processId != processId_) out.push_back(std::move(w));
    return out;
}

std::vector<HWND> DesktopClient::topLevelWindows() {
    std::vector<HWND> out;
    for (const auto& w : find(0, {}, {}))
        if (!(w.state & desktop::kWindowMessageOnly)) out.push_back(reinterpret_cast<HWND>(w.hwnd));
    return out;
}

bool DesktopClient::lookup(HWND hwnd, desktop::WindowEntry& entry) {
    for (auto& w : find(0, {}, {}))
        if (w.hwnd == reinterpret_cast<std::uint64_t>(hwnd)) {
            entry = std::move(w);
            return true;
        }
    return false;
}

bool DesktopClient::className(HWND hwnd, std::u16string& name) {
    const desktop::GetWindowClass m{nextId(), reinterpret_cast<std::uint64_t>(hwnd)};
    auto answer = request(m, m.id);
    const auto* found = answer ? std::get_if<desktop::WindowClass>(&*answer) : nullptr;
    if (!found || found->className.empty()) return false;
    name = found->className;
    return true;
}

bool DesktopClient::displayOf(HWND hwnd, std::string& display) {
    const desktop::GetWindowDisplay m{nextId(), reinterpret_cast<std::uint64_t>(hwnd)};
    auto answer = request(m, m.id);
    const auto* found = answer ? std::get_if<desktop::WindowDisplay>(&*answer) : nullptr;
    if (!found || !found->known) return false;
    display = found->display;
    return true;
}

bool DesktopClient::send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, Ticks timeout,
                         LRESULT& result) {
    desktop::Send m;
    m.hwnd = reinterpret_cast<std::uint64_t>(hwnd);
    m.message = message;
    m.wParam = wParam;
    m.lParam = static_cast<std::uint64_t>(lParam);
    m.flags = flags;
    if (message == WM_COPYDATA && lParam) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data->cbData && !data->lpData) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
        m.data.assign(bytes, bytes + data->cbData);
        m.copyDataTag = data->dwData;
        m.lParam = 0;
    }
    m.id = nextId();
    const std::uint64_t base = rangeBase(hwnd);
    if (base == base_) {  // a window of this process that is gone
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    ThreadQueue& self = currentQueue();
    const Ticks deadline = deadlineAfter(timeout);
    // Straight to the window's process where it takes sends itself; a stepped clock cannot time
    // a wait on a socket, so such a process goes through the broker.
    if (base && Clock::mode() == ClockMode::Real) {
        desktop::SendResult answer;
        switch (DesktopPeers::call(wire::desktopPeerSocketPath(base), m, self, !(flags & SMTO_BLOCK), deadline,
                                   answer)) {
        case DesktopPeers::eOutcome::Answered:
            if (answer.status) {
                SetLastError(answer.status);
                return false;
            }
            result = static_cast<LRESULT>(answer.result);
            return true;
        case DesktopPeers::eOutcome::TimedOut: SetLastError(ERROR_TIMEOUT); return false;
        case DesktopPeers::eOutcome::Broken: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return false;
        case DesktopPeers::eOutcome::NotSent: break;
        }
    }
    return sendThroughBroker(m, self, flags, timeout, deadline, result);
}

bool DesktopClient::sendThroughBroker(const desktop::Send& m, ThreadQueue& self, UINT flags, Ticks timeout,
                                      Ticks deadline, LRESULT& result) {
    auto record = std::make_shared<SentMessage>();
    record->window = reinterpret_cast<HWND>(m.hwnd);
    record->message = m.message;
    record->sender = self.thread;
    {
        auto lock = Dispatcher::lock();
        outgoing_[m.id] = tOutgoing{record};
    }
    if (!channel_.send(m)) {
        auto lock = Dispatcher::lock();
        outgoing_.erase(m.id);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto lock = Dispatcher::lock();
    const bool answered = awaitAnswer(lock, self, *record, !(flags & SMTO_BLOCK), timeout, deadline);
    std::uint32_t status = ERROR_TIMEOUT;
    auto it = outgoing_.find(m.id);
    if (answered && it != outgoing_.end()) status = it->second.status;
    if (it != outgoing_.end()) outgoing_.erase(it);
    if (!answered || record->failed) {
        lock.unlock();
        SetLastError(answered ? status : ERROR_TIMEOUT);
        return false;
    }
    result = record->result;
    return true;
}

void DesktopClient::post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    channel_.send(desktop::Post{reinterpret_cast<std::uint64_t>(hwnd), message, wParam, static_cast<std::uint64_t>(lParam)});
}

void DesktopClient::show(HWND hwnd, std::uint32_t command) {
    channel_.send(desktop::Show{reinterpret_cast<std::uint64_t>(hwnd), command});
}

// A number once given stays this process's answer, and is what it claims from a later broker.
UINT DesktopClient::registerMessage(const std::u16string& name) {
    const std::u16string key = platform::upperCased(name);
    desktop::RegisterMessage m;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto known = registered_.find(key);
        if (known != registered_.end()) return known->second;
        m.id = nextId_++;
    }
    m.name = name;
    auto answer = request(m, m.id);
    const auto* registered = answer ? std::get_if<desktop::RegisteredMessage>(&*answer) : nullptr;
    if (!registered || !registered->number) return 0;
    std::lock_guard<std::mutex> g(mutex_);
    return registered_.emplace(key, registered->number).first->second;
}

DWORD DesktopClient::changeTray(const shell32::tTrayChange& change, testing::tTrayIcon& shown) {
    const desktop::TrayChange m{nextId(), change.message, change.version, shell32::trayEntryOf(change.icon)};
    auto answer = request(m, m.id);
    const auto* result = answer ? std::get_if<desktop::TrayResult>(&*answer) : nullptr;
    if (!result) return ERROR_TIMEOUT;  // the shell did not answer
    if (!result->icons.empty()) shown = shell32::trayIconOf(result->icons.front());
    return result->status;
}

std::vector<testing::tTrayIcon> DesktopClient::trayIcons() {
    const desktop::ListTray m{nextId()};
    auto answer = request(m, m.id);
    std::vector<testing::tTrayIcon> icons;
    if (const auto* result = answer ? std::get_if<desktop::TrayResult>(&*answer) : nullptr)
        for (const auto& e : result->icons) icons.push_back(shell32::trayIconOf(e));
    return icons;
}

// A connection made while the old broker is still on its way out may land in its listener and
// end at once: the process tries again, up to a few times in a row without a record received.
void DesktopClient::read() {
    int fruitless = 0;
    do {
        bool heard = false;
        while (auto m = channel_.receive()) {
            heard = true;
            received(*m);
        }
        fruitless = heard ? 0 : fruitless + 1;
        ended();
    } while (fruitless < kRejoinAttempts && rejoin());
}

// The broker ended under this process: the next one (started here if none runs yet) hears of its
// handle range, its registered messages and its windows before any other record of it.
bool DesktopClient::rejoin() {
    const int fd = connectToBroker();
    if (fd < 0) return false;
    std::vector<desktop::DesktopRecord> first{desktop::DesktopRejoin{processId_, base_}, shownOn()};
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& [name, number] : registered_) first.push_back(desktop::RegisterMessage{0, name, number});
        for (const auto& entry : published_) windows.push_back(entry.first);
    }
    for (HWND hwnd : windows) {
        desktop::WindowAdd add;
        if (describe(hwnd, add)) first.push_back(add);
    }
    // A write that fails leaves the channel ended; the next receive tells and the next try runs.
    channel_.reattach(fd, first);
    {
        std::lock_guard<std::mutex> g(mutex_);
        ended_ = false;
    }
    shell32::trayShellLost();  // the owners add their icons again when told the shell started
    return true;
}

void DesktopClient::received(desktop::DesktopRecord& record) {
    if (auto* m = std::get_if<desktop::WindowAck>(&record))
        answered(m->hwnd | kAckKey, std::move(record));
    else if (auto* m = std::get_if<desktop::WindowList>(&record))
        answered(m->id, std::move(record));
    else if (auto* m = std::get_if<desktop::RegisteredMessage>(&record))
        answered(m->id, std::move(record));
    else if (auto* m = std::get_if<desktop::TrayResult>(&record))
        answered(m->id, std::move(record));
    else if (auto* m = std::get_if<desktop::WindowClass>(&record))
        answered(m->id, std::move(record));
    else if (auto* m = std::get_if<desktop::WindowDisplay>(&record))
        answered(m->id, std::move(record));
    else if (auto* m = std::get_if<desktop::SendResult>(&record))
        received(*m);
    else if (auto* m = std::get_if<desktop::Send>(&record))
        // The broker's channel lives as long as the process.
        takeSend(std::shared_ptr<Channel>(std::shared_ptr<void>(), &channel_), *m);
    else if (auto* m = std::get_if<desktop::Post>(&record))
        received(*m);
    else if (auto* m = std::get_if<desktop::Show>(&record))
        received(*m);
    // Nothing else is for a client.
}

void DesktopClient::answered(std::uint64_t key, desktop::DesktopRecord&& m) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = requests_.find(key);
    if (it != requests_.end()) it->second = std::move(m);
    answered_.notify_all();
}

void DesktopClient::received(desktop::SendResult& m) {
    auto lock = Dispatcher::lock();
    auto it = outgoing_.find(m.id);
    if (it == outgoing_.end()) return;  // the sender stopped waiting
    it->second.status = m.status;
    SentMessage& record = *it->second.message;
    record.result = static_cast<LRESULT>(m.result);
    record.failed = m.status != 0;
    record.done = true;
    Dispatcher::notifyThread(record.sender);
}

void DesktopClient::received(desktop::Post& m) {
    const MSG msg{reinterpret_cast<HWND>(m.hwnd), m.message, m.wParam, static_cast<LPARAM>(m.lParam), tickCount(), {}};
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    if (m.hwnd == desktop::kBroadcast) {
        for (HWND h : state().topLevel)
            if (Window* w = findWindow(h)) postTo(*w->queue, MSG{h, msg.message, msg.wParam, msg.lParam, msg.time, {}});
    } else if (Window* w = findWindow(msg.hwnd)) {
        postTo(*w->queue, msg);
    }
}

void DesktopClient::received(desktop::Show& m) {
    const HWND hwnd = reinterpret_cast<HWND>(m.hwnd);
    const std::uint32_t command = m.command;
    runOnWindowThread(hwnd, [hwnd, command] {
        // Another program asks on the user's behalf: the user just started it, or clicked it.
        if (command == desktop::kShowForeground)
            bringToForeground(hwnd, eForegroundAsker::OtherProgram);
        else
            ShowWindow(hwnd, static_cast<int>(command));
    });
}

void DesktopClient::takeSend(const std::shared_ptr<Channel>& from, const desktop::Send& m) {
    DWORD error = 0;
    const std::uint64_t id = m.id;
    // Answered once, by the window's thread as soon as it has the result, or when the message
    // fails there.
    auto record = queueFromOtherProcess(
        reinterpret_cast<HWND>(m.hwnd), m.message, m.wParam, static_cast<LPARAM>(m.lParam), m.data, m.copyDataTag,
        m.flags, [from, id](const SentMessage& done) { answer(*from, id, done); }, error);
    if (!record) from->send(desktop::SendResult{id, error, 0});
}

void DesktopClient::answer(Channel& to, std::uint64_t id, const SentMessage& m) {
    to.send(desktop::SendResult{id, m.failed ? static_cast<std::uint32_t>(ERROR_INVALID_WINDOW_HANDLE) : 0u,
                                static_cast<std::uint64_t>(m.result)});
}

void DesktopClient::ended() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        ended_ = true;
        answered_.notify_all();
    }
    auto lock = Dispatcher::lock();
    for (auto& [id, out] : outgoing_) {
        out.status = ERROR_INVALID_WINDOW_HANDLE;
        out.message->failed = true;
        out.message->done = true;
    }
    Dispatcher::notifyAll();
}

}  // namespace platform::user32
