#include "user32/DesktopClient.h"
#include "user32/UserState.h"

#include "desktop/DesktopTable.h"
#include "platform/Dispatcher.h"
#include "platform/Text.h"
#include "shell32/NotificationArea.h"
#include "shell32/TrayOwners.h"

#include <algorithm>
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

bool askedToJoin() {
    auto on = [](const char* name) {
        const char* v = std::getenv(name);
        return v && std::strcmp(v, "1") == 0;
    };
    return on("ZT_DESKTOP") || on("ZT_PRESENT");
}

std::string brokerProgram() {
    if (const char* p = std::getenv("ZT_DESKTOP_PROGRAM")) return p;
#ifdef ZT_DESKTOP_PROGRAM
    return ZT_DESKTOP_PROGRAM;
#else
    return "zt-desktop";
#endif
}

// Starts the broker in a session of its own, so that it outlives this process, and reaps it.
void startBroker() {
    const std::string program = brokerProgram();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        std::fprintf(stderr, "desktop: cannot start %s: %s\n", program.c_str(), std::strerror(failed));
        return;
    }
    std::thread([pid] {
        int status;
        ::waitpid(pid, &status, 0);
    }).detach();
}

int connectToBroker() {
    const std::string path = wire::desktopSocketPath();
    int fd = wire::connectTo(path);
    if (fd >= 0) return fd;
    startBroker();
    for (int i = 0; i < 500 && fd < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fd = wire::connectTo(path);
    }
    return fd;
}

std::uint32_t stateBits(const Window* w) {
    std::uint32_t bits = 0;
    if (w->visible) bits |= wire::kWindowVisible;
    if (w->state == ShowState::Minimized) bits |= wire::kWindowMinimized;
    if (w->messageOnly) bits |= wire::kWindowMessageOnly;
    return bits;
}

}  // namespace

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

DesktopClient::DesktopClient(int fd) : mChannel(fd), mProcessId(static_cast<std::uint32_t>(::getpid())) {}

bool DesktopClient::greet() {
    wire::Message hello;
    hello.type = wire::eType::DesktopHello;
    hello.code = mProcessId;
    if (!mChannel.send(hello)) return false;
    auto welcome = mChannel.receive();
    if (!welcome || welcome->type != wire::eType::DesktopWelcome) return false;
    mBase = welcome->hwnd;
    {
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        state().nextWindow = std::max<std::uintptr_t>(state().nextWindow, mBase + 0x10);
    }
    std::thread([this] { read(); }).detach();
    std::thread([this] { reply(); }).detach();
    return true;
}

std::optional<wire::Message> DesktopClient::request(wire::Message m, std::uint64_t key) {
    std::unique_lock<std::mutex> g(mMutex);
    if (mEnded) return std::nullopt;
    mRequests[key];
    g.unlock();
    const bool sent = mChannel.send(m);
    g.lock();
    std::optional<wire::Message> answer;
    if (sent) mAnswered.wait_for(g, kAnswerTime, [&] { return mEnded || mRequests[key].has_value(); });
    answer = std::move(mRequests[key]);
    mRequests.erase(key);
    return answer;
}

// The record that shows a window of this process to the others; false for one that is not on the
// desktop.
bool DesktopClient::describe(HWND hwnd, wire::Message& m) {
    std::lock_guard<std::recursive_mutex> g(state().mutex);
    Window* w = findWindow(hwnd);
    if (!w || w->parent) return false;
    const auto value = reinterpret_cast<std::uint64_t>(hwnd);
    if (value < mBase || value >= mBase + desktop::kHandleRange) return false;  // made before joining
    m.type = wire::eType::WindowAdd;
    m.hwnd = value;
    m.code = mProcessId;
    m.status = w->queue->threadId;
    m.access = stateBits(w);
    m.className = w->cls->name;
    m.windowName = w->text;
    return true;
}

void DesktopClient::publish(HWND hwnd) {
    wire::Message m;
    if (!describe(hwnd, m)) return;
    bool first;
    {
        std::lock_guard<std::mutex> g(mMutex);
        first = !mPublished[hwnd];
        mPublished[hwnd] = true;
    }
    if (first)
        request(m, m.hwnd | kAckKey);
    else
        mChannel.send(m);
}

void DesktopClient::withdraw(HWND hwnd) {
    {
        std::lock_guard<std::mutex> g(mMutex);
        if (!mPublished.erase(hwnd)) return;
    }
    wire::Message m;
    m.type = wire::eType::WindowRemove;
    m.hwnd = reinterpret_cast<std::uint64_t>(hwnd);
    mChannel.send(m);
}

std::vector<wire::WindowEntry> DesktopClient::find(std::uint32_t by, const std::u16string& className,
                                                   const std::u16string& windowName) {
    wire::Message m;
    m.type = wire::eType::FindWindows;
    {
        std::lock_guard<std::mutex> g(mMutex);
        m.id = mNextId++;
    }
    m.access = by;
    m.className = className;
    m.windowName = windowName;
    auto answer = request(m, m.id);
    std::vector<wire::WindowEntry> out;
    if (!answer) return out;
    for (auto& w : answer->windows)
        if (w.processId != mProcessId) out.push_back(std::move(w));
    return out;
}

bool DesktopClient::lookup(HWND hwnd, wire::WindowEntry& entry) {
    for (auto& w : find(0, {}, {}))
        if (w.hwnd == reinterpret_cast<std::uint64_t>(hwnd)) {
            entry = std::move(w);
            return true;
        }
    return false;
}

bool DesktopClient::send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, Ticks timeout,
                         LRESULT& result) {
    wire::Message m;
    m.type = wire::eType::Send;
    m.hwnd = reinterpret_cast<std::uint64_t>(hwnd);
    m.message = message;
    m.wParam = wParam;
    m.lParam = static_cast<std::uint64_t>(lParam);
    m.access = flags;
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
    auto record = std::make_shared<SentMessage>();
    record->window = hwnd;
    record->message = message;
    {
        std::lock_guard<std::mutex> g(mMutex);
        m.id = mNextId++;
    }
    {
        auto lock = Dispatcher::lock();
        mOutgoing[m.id] = tOutgoing{record};
    }
    if (!mChannel.send(m)) {
        auto lock = Dispatcher::lock();
        mOutgoing.erase(m.id);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    ThreadQueue& self = currentQueue();
    const Ticks deadline = deadlineAfter(timeout);
    auto lock = Dispatcher::lock();
    const bool answered = awaitAnswer(lock, self, *record, !(flags & SMTO_BLOCK), timeout, deadline);
    std::uint32_t status = ERROR_TIMEOUT;
    auto it = mOutgoing.find(m.id);
    if (answered && it != mOutgoing.end()) status = it->second.status;
    if (it != mOutgoing.end()) mOutgoing.erase(it);
    if (!answered || record->failed) {
        lock.unlock();
        SetLastError(answered ? status : ERROR_TIMEOUT);
        return false;
    }
    result = record->result;
    return true;
}

void DesktopClient::post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    wire::Message m;
    m.type = wire::eType::Post;
    m.hwnd = reinterpret_cast<std::uint64_t>(hwnd);
    m.message = message;
    m.wParam = wParam;
    m.lParam = static_cast<std::uint64_t>(lParam);
    mChannel.send(m);
}

void DesktopClient::show(HWND hwnd, std::uint32_t command) {
    wire::Message m;
    m.type = wire::eType::Show;
    m.hwnd = reinterpret_cast<std::uint64_t>(hwnd);
    m.code = command;
    mChannel.send(m);
}

// A number once given stays this process's answer, and is what it claims from a later broker.
UINT DesktopClient::registerMessage(const std::u16string& name) {
    const std::u16string key = platform::upperCased(name);
    wire::Message m;
    m.type = wire::eType::RegisterMessage;
    {
        std::lock_guard<std::mutex> g(mMutex);
        auto known = mRegistered.find(key);
        if (known != mRegistered.end()) return known->second;
        m.id = mNextId++;
    }
    m.windowName = name;
    auto answer = request(m, m.id);
    if (!answer || !answer->code) return 0;
    std::lock_guard<std::mutex> g(mMutex);
    return mRegistered.emplace(key, answer->code).first->second;
}

DWORD DesktopClient::changeTray(const shell32::tTrayChange& change, testing::tTrayIcon& shown) {
    wire::Message m;
    m.type = wire::eType::TrayChange;
    {
        std::lock_guard<std::mutex> g(mMutex);
        m.id = mNextId++;
    }
    m.code = change.message;
    m.status = change.version;
    m.icons.push_back(shell32::trayEntryOf(change.icon));
    auto answer = request(m, m.id);
    if (!answer) return ERROR_TIMEOUT;  // the shell did not answer
    if (!answer->icons.empty()) shown = shell32::trayIconOf(answer->icons.front());
    return answer->status;
}

std::vector<testing::tTrayIcon> DesktopClient::trayIcons() {
    wire::Message m;
    m.type = wire::eType::ListTray;
    {
        std::lock_guard<std::mutex> g(mMutex);
        m.id = mNextId++;
    }
    auto answer = request(m, m.id);
    std::vector<testing::tTrayIcon> icons;
    if (answer)
        for (const auto& e : answer->icons) icons.push_back(shell32::trayIconOf(e));
    return icons;
}

void DesktopClient::read() {
    do {
        while (auto m = mChannel.receive()) received(*m);
        ended();
    } while (rejoin());
}

// The broker ended under this process: the next one (started here if none runs yet) hears of its
// handle range, its registered messages and its windows before any other record of it.
bool DesktopClient::rejoin() {
    const int fd = connectToBroker();
    if (fd < 0) return false;
    std::vector<wire::Message> first(1);
    first[0].type = wire::eType::DesktopRejoin;
    first[0].code = mProcessId;
    first[0].hwnd = mBase;
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> g(mMutex);
        for (const auto& [name, number] : mRegistered) {
            wire::Message claim;
            claim.type = wire::eType::RegisterMessage;
            claim.windowName = name;
            claim.code = number;
            first.push_back(claim);
        }
        for (const auto& entry : mPublished) windows.push_back(entry.first);
    }
    for (HWND hwnd : windows) {
        wire::Message add;
        if (describe(hwnd, add)) first.push_back(add);
    }
    if (!mChannel.reattach(fd, first)) return false;
    {
        std::lock_guard<std::mutex> g(mMutex);
        mEnded = false;
    }
    shell32::trayShellLost();  // the owners add their icons again when told the shell started
    return true;
}

void DesktopClient::received(wire::Message& m) {
    switch (m.type) {
    case wire::eType::WindowAck:
    case wire::eType::WindowList:
    case wire::eType::RegisteredMessage:
    case wire::eType::TrayResult: {
        const std::uint64_t key = m.type == wire::eType::WindowAck ? m.hwnd | kAckKey : m.id;
        std::lock_guard<std::mutex> g(mMutex);
        auto it = mRequests.find(key);
        if (it != mRequests.end()) it->second = std::move(m);
        mAnswered.notify_all();
        return;
    }
    case wire::eType::SendResult: {
        auto lock = Dispatcher::lock();
        auto it = mOutgoing.find(m.id);
        if (it == mOutgoing.end()) return;  // the sender stopped waiting
        it->second.status = m.status;
        SentMessage& record = *it->second.message;
        record.result = static_cast<LRESULT>(m.lParam);
        record.failed = m.status != 0;
        record.done = true;
        Dispatcher::notifyAll();
        return;
    }
    case wire::eType::Send: {
        DWORD error = 0;
        // The window's thread answers the sender as soon as it has the result.
        auto replied = std::make_shared<std::atomic<bool>>(false);
        const std::uint64_t id = m.id;
        auto record = queueFromOtherProcess(
            reinterpret_cast<HWND>(m.hwnd), m.message, m.wParam, static_cast<LPARAM>(m.lParam), m.data,
            m.copyDataTag, m.access, [this, id, replied](const SentMessage& done) { answer(id, done, *replied); },
            error);
        if (!record) {
            wire::Message r;
            r.type = wire::eType::SendResult;
            r.id = m.id;
            r.status = error;
            mChannel.send(r);
            return;
        }
        auto lock = Dispatcher::lock();
        mIncoming.push_back(tIncoming{m.id, std::move(record), std::move(replied)});
        Dispatcher::notifyAll();
        return;
    }
    case wire::eType::Post: {
        const MSG msg{reinterpret_cast<HWND>(m.hwnd), m.message, m.wParam, static_cast<LPARAM>(m.lParam), tickCount(),
                      {}};
        std::lock_guard<std::recursive_mutex> g(state().mutex);
        if (m.hwnd == desktop::kBroadcast) {
            for (HWND h : state().topLevel)
                if (Window* w = findWindow(h)) postTo(*w->queue, MSG{h, msg.message, msg.wParam, msg.lParam, msg.time, {}});
        } else if (Window* w = findWindow(msg.hwnd)) {
            postTo(*w->queue, msg);
        }
        return;
    }
    case wire::eType::Show: {
        const HWND hwnd = reinterpret_cast<HWND>(m.hwnd);
        const std::uint32_t command = m.code;
        runOnWindowThread(hwnd, [hwnd, command] {
            if (command == wire::kShowForeground)
                SetForegroundWindow(hwnd);
            else
                ShowWindow(hwnd, static_cast<int>(command));
        });
        return;
    }
    default: return;  // nothing else is for a client
    }
}

// Answers the sends of other processes that ended without an answer of the window's thread (its
// thread ended), and forgets those answered.
void DesktopClient::reply() {
    for (;;) {
        std::vector<tIncoming> done;
        {
            auto lock = Dispatcher::lock();
            Dispatcher::waitUntil(
                lock, [&] { return std::any_of(mIncoming.begin(), mIncoming.end(), [](auto& i) { return i.message->done; }); },
                kForever);
            auto split = std::stable_partition(mIncoming.begin(), mIncoming.end(), [](auto& i) { return !i.message->done; });
            done.assign(std::make_move_iterator(split), std::make_move_iterator(mIncoming.end()));
            mIncoming.erase(split, mIncoming.end());
        }
        for (auto& i : done) answer(i.id, *i.message, *i.replied);
    }
}

void DesktopClient::answer(std::uint64_t id, const SentMessage& m, std::atomic<bool>& replied) {
    if (replied.exchange(true)) return;
    wire::Message r;
    r.type = wire::eType::SendResult;
    r.id = id;
    r.status = m.failed ? ERROR_INVALID_WINDOW_HANDLE : 0;
    r.lParam = static_cast<std::uint64_t>(m.result);
    mChannel.send(r);
}

void DesktopClient::ended() {
    {
        std::lock_guard<std::mutex> g(mMutex);
        mEnded = true;
        mAnswered.notify_all();
    }
    auto lock = Dispatcher::lock();
    // The sends of others die with the broker that carried them: nobody is left to answer, and
    // their ids mean nothing to the next broker.
    for (auto& i : mIncoming) i.replied->store(true);
    mIncoming.clear();
    for (auto& [id, out] : mOutgoing) {
        out.status = ERROR_INVALID_WINDOW_HANDLE;
        out.message->failed = true;
        out.message->done = true;
    }
    Dispatcher::notifyAll();
}

}  // namespace platform::user32
