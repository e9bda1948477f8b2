#include "platform/HostClient.h"

#include "HangUpWatch.h"
#include "SocketWatch.h"

#include "platform/RemoteSignal.h"
#include "platform/VirtualMemory.h"
#include "platform/Waitable.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kStatusCancelled = 0xC0000120;
constexpr std::uint32_t kStatusDeviceNotConnected = 0xC000009D;
constexpr std::uint32_t kStatusObjectNameNotFound = 0xC0000034;
constexpr std::uint32_t kStatusInvalidHandle = 0xC0000008;
constexpr std::uint32_t kStatusObjectTypeMismatch = 0xC0000024;
constexpr std::uint32_t kStatusAccessViolation = 0xC0000005;
constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;

// How long a cancel may go unanswered before the host counts as not answering; a host that
// answers takes microseconds. Sends to a host that stopped reading give up after the same time.
constexpr auto kCancelAnswerBound = std::chrono::seconds(1);

using HostChannel = wire::Channel<wire::HostRecord>;

// With no host, the client tries its socket when the socket changes, and otherwise once a second
// in case the change went unseen. A socket just made may not be listening yet: a few tries follow
// a change closely.
constexpr auto kRetryBound = std::chrono::seconds(1);
constexpr auto kRetryAfterChange = std::chrono::milliseconds(10);
constexpr int kTriesAfterChange = 20;

// How long a first look at the interfaces waits for the list of a host that serves: a program
// that enumerates once at its start finds the host's devices.
constexpr auto kFirstListBound = std::chrono::seconds(1);

bool samePath(const DeviceInterfaceInfo& a, const DeviceInterfaceInfo& b) { return a.path == b.path; }

// Who reads a request's completion off the handle's socket.
enum class eReader { HandleThread, Caller };

// What a handle's reader thread and its owner share; it outlives whichever of them ends last.
// One thread at a time reads the socket. A caller that waits for its own request reads while
// nobody else does, so that a completion the host sends at once reaches it with no hand-over;
// the handle's thread reads only while requests that no caller reads for are pending.
struct HandleState {
    explicit HandleState(std::shared_ptr<HostChannel> c) : channel(std::move(c)) {}
    struct Pending {
        void* output;
        std::uint32_t outputLength;
        DeviceConnection::Completion done;
        eReader reader;
    };
    std::shared_ptr<HostChannel> channel;
    std::mutex mutex;
    // Each is notified only when a thread waits on it that may care, so that a round trip wakes
    // nobody but its caller.
    std::condition_variable settled;           // a pending request ended, or the socket is free
    std::condition_variable handleThreadWake;  // the handle's thread may have to read
    int waitingCallers = 0;                    // threads waiting on settled
    bool ended = false;
    bool reading = false;                      // a thread is reading the socket
    int forHandleThread = 0;                   // pending requests that the handle's thread reads for
    bool silent = false;                       // a cancel went unanswered; cleared by the next record
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Pending> pending;

    // The events this handle's requests carried to the driver, each signalled by the host through
    // its signal word while the handle lasts (one share of the event's word, however often the
    // event is referenced), and the watch for the host's hang-up that wakes them.
    enum class eWake { Events, None };
    std::mutex exportsMutex;
    std::map<const Event*, std::pair<std::shared_ptr<Event>, std::shared_ptr<RemoteSignal>>> signalled;
    std::uint64_t hangUpWatch = 0;
    bool exportsClosed = false;

    // The host asks, while the request that names them is pending, for the event behind a handle
    // or the memory at an address: the answer carries the signal's memory file or the memory's.
    bool answer(const wire::HostRecord& record, const std::shared_ptr<HandleState>& self) {
        if (const auto* q = std::get_if<wire::ResolveHandle>(&record)) {
            auto object = HandleTable::instance().lookup(q->handle);
            auto event = std::dynamic_pointer_cast<Event>(object);
            wire::HandleResolved a{q->id, object ? (event ? kStatusSuccess : kStatusObjectTypeMismatch) : kStatusInvalidHandle};
            std::shared_ptr<RemoteSignal> signal;
            if (event) {
                std::lock_guard<std::mutex> g(exportsMutex);
                if (!exportsClosed) signal = shareOnce(event);
                if (!signal)
                    a.status = kStatusInsufficientResources;
                else if (!hangUpWatch)
                    hangUpWatch = watchHangUp(self);
            }
            channel->sendWithDescriptor(a, signal ? signal->fd() : -1);
            return true;
        }
        if (const auto* q = std::get_if<wire::ResolveMemory>(&record)) {
            VirtualMemory::tShare share;
            wire::MemoryResolved a{q->id, kStatusAccessViolation, 0};
            if (q->length <= SIZE_MAX && VirtualMemory::share(q->address, static_cast<std::size_t>(q->length), share)) {
                a.status = kStatusSuccess;
                a.offset = share.offset;
            }
            channel->sendWithDescriptor(a, share.fd);
            if (share.fd >= 0) ::close(share.fd);
            return true;
        }
        return false;
    }
    // The event's signal word, shared once by this handle. Called with exportsMutex held.
    std::shared_ptr<RemoteSignal> shareOnce(const std::shared_ptr<Event>& event) {
        if (auto it = signalled.find(event.get()); it != signalled.end()) return it->second.second;
        auto signal = event->shareRemote();
        if (signal) signalled.emplace(event.get(), std::make_pair(event, signal));
        return signal;
    }
    std::uint64_t watchHangUp(const std::shared_ptr<HandleState>& self) {
        std::weak_ptr<HandleState> weak = self;
        return DETAIL::HangUpWatch::instance().watch(channel->fd(), [weak] {
            if (auto state = weak.lock()) state->failAll();
        });
    }
    // The host's signals end with the handle; a host that went sets the events, so that a client
    // waiting on them wakes and learns it from its next request.
    void releaseExports(eWake wake) {
        std::map<const Event*, std::pair<std::shared_ptr<Event>, std::shared_ptr<RemoteSignal>>> all;
        std::uint64_t watch;
        {
            std::lock_guard<std::mutex> g(exportsMutex);
            exportsClosed = true;
            all.swap(signalled);
            watch = hangUpWatch;
            hangUpWatch = 0;
        }
        if (watch) DETAIL::HangUpWatch::instance().forget(watch);
        for (auto& [key, shared] : all) {
            shared.first->endRemoteShare();
            if (wake == eWake::Events) shared.first->set();
        }
    }

    std::vector<Pending> endAll() {
        std::lock_guard<std::mutex> g(mutex);
        ended = true;
        forHandleThread = 0;
        std::vector<Pending> all;
        for (auto& [id, p] : pending) all.push_back(std::move(p));
        pending.clear();
        settled.notify_all();
        handleThreadWake.notify_all();
        return all;
    }
    // Its waiters are woken by the caller, which has just left the socket free.
    bool takeLocked(std::uint64_t id, Pending& out) {
        auto it = pending.find(id);
        if (it == pending.end()) return false;
        out = std::move(it->second);
        pending.erase(it);
        if (out.reader == eReader::HandleThread) --forHandleThread;
        return true;
    }
    // Waits, at most bound, until the request is no longer pending.
    bool waitSettled(std::uint64_t id, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> g(mutex);
        ++waitingCallers;
        const bool settledNow = settled.wait_for(g, bound, [&] { return ended || pending.count(id) == 0; });
        --waitingCallers;
        return settledNow;
    }
    // Called with the lock held by a caller that must wait for the reading thread.
    void awaitReader(std::unique_lock<std::mutex>& g) {
        ++waitingCallers;
        settled.wait(g);
        --waitingCallers;
    }

    // Reads one record and runs the completion it carries; false when the socket ended or
    // carried something other than a completion. Called with the lock held and the socket free.
    // The request is taken before another thread may read, so that its waiting caller does
    // not start reading for a completion that is already here.
    bool readOne(std::unique_lock<std::mutex>& g, const std::shared_ptr<HandleState>& self) {
        reading = true;
        g.unlock();
        auto record = channel->receive();
        while (record && answer(*record, self)) record = channel->receive();
        const auto* m = record ? std::get_if<wire::Completed>(&*record) : nullptr;
        g.lock();
        reading = false;
        if (record) silent = false;  // the host answers again
        Pending p;
        const bool taken = m && takeLocked(m->id, p);
        if (forHandleThread > 0) handleThreadWake.notify_one();
        if (waitingCallers) settled.notify_all();
        if (!taken) return m != nullptr;  // a request cancelled by a close meanwhile
        g.unlock();
        const std::uint32_t bytes = std::min(m->bytesReturned, p.outputLength);
        const std::size_t copy = std::min<std::size_t>(bytes, m->output.size());
        if (copy) std::memcpy(p.output, m->output.data(), copy);
        p.done(m->status, bytes);
        g.lock();
        return true;
    }
    // A request whose cancel the host did not answer ends here as cancelled; its completion, should
    // the host send it later, is dropped. Until the host sends anything again, further cancels
    // on this handle do not wait.
    void abandon(std::uint64_t id) {
        Pending p;
        {
            std::lock_guard<std::mutex> g(mutex);
            if (!takeLocked(id, p)) return;  // it completed meanwhile
            silent = true;
            if (waitingCallers) settled.notify_all();
        }
        p.done(kStatusCancelled, 0);
    }
    bool isSilent() {
        std::lock_guard<std::mutex> g(mutex);
        return silent;
    }
    // The socket ended: every pending request ends as on a lost device.
    void failAll() {
        for (auto& p : endAll()) p.done(kStatusDeviceNotConnected, 0);
        releaseExports(eWake::Events);
    }
};

void readCompletions(const std::shared_ptr<HandleState>& state) {
    std::unique_lock<std::mutex> g(state->mutex);
    for (;;) {
        state->handleThreadWake.wait(g, [&] { return state->ended || (!state->reading && state->forHandleThread > 0); });
        if (state->ended) return;
        if (!state->readOne(g, state)) break;
    }
    g.unlock();
    state->failAll();
}

class HostConnection : public DeviceConnection {
public:
    // session is the client's session with the same host, ended when the host is found stopped.
    HostConnection(std::shared_ptr<HostChannel> channel, std::weak_ptr<HostChannel> session)
        : state_(std::make_shared<HandleState>(std::move(channel))), session_(std::move(session)) {
        thread_ = std::thread([state = state_] { readCompletions(state); });
    }
    ~HostConnection() override {
        close();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // the last reference went in a completion: the thread ends by itself
        else if (thread_.joinable())
            thread_.join();
    }

    std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                          std::uint32_t outputLength, Completion done) override {
        return send(code, input, inputLength, output, outputLength, std::move(done), eReader::HandleThread);
    }
    std::uint64_t controlAwaited(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                                 std::uint32_t outputLength, Completion done) override {
        return send(code, input, inputLength, output, outputLength, std::move(done), eReader::Caller);
    }

    // Reads the handle's socket until the request completes, unless another thread reads it
    // already; then waits until that one completes the request or leaves the socket free.
    void awaitCompletion(std::uint64_t requestId) override {
        std::unique_lock<std::mutex> g(state_->mutex);
        while (!state_->ended && state_->pending.count(requestId)) {
            if (state_->reading) {
                state_->awaitReader(g);
            } else if (!state_->readOne(g, state_)) {
                g.unlock();
                state_->failAll();
                return;
            }
        }
    }

    // The cancel's answer is the request's completion. A host that sends neither within the
    // bound does not answer (stopped by a signal or a debugger, say): the request ends as
    // cancelled, so that no caller waits for it, but the handle and the host's devices stay, as
    // a driver that stalls leaves its device in place; the handle answers again once the host
    // does. A host that is gone ends the handle through its socket.
    void cancel(std::uint64_t requestId) override {
        if (!state_->channel->send(wire::Cancel{requestId})) {
            loseHost();
            return;
        }
        if (!state_->isSilent() && state_->waitSettled(requestId, kCancelAnswerBound)) return;
        state_->abandon(requestId);
    }

    void close() override {
        state_->releaseExports(HandleState::eWake::None);
        auto cancelled = state_->endAll();
        state_->channel->shutdown();  // the host closes the driver's handle, which cancels there
        for (auto& p : cancelled) p.done(kStatusCancelled, 0);
    }

private:
    std::uint64_t send(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                       std::uint32_t outputLength, Completion done, eReader reader) {
        std::uint64_t id;
        {
            std::lock_guard<std::mutex> g(state_->mutex);
            id = state_->nextId++;
            if (state_->ended) {
                done(kStatusDeviceNotConnected, 0);
                return id;
            }
            state_->pending[id] = {output, outputLength, std::move(done), reader};
            if (reader == eReader::HandleThread && ++state_->forHandleThread == 1 && !state_->reading)
                state_->handleThreadWake.notify_one();
        }
        wire::Control m;
        m.id = id;
        m.code = code;
        m.outputLength = outputLength;
        const auto* in = static_cast<const std::uint8_t*>(input);
        if (inputLength) m.input.assign(in, in + inputLength);
        if (!state_->channel->send(m)) loseHost();
        return id;
    }

    // Every request of the handle ends with "device not connected", and the client's session
    // with the host ends too, which removes the host's interfaces until it answers again.
    void loseHost() {
        state_->channel->shutdown();
        state_->failAll();
        if (auto session = session_.lock()) session->shutdown();
    }

    std::shared_ptr<HandleState> state_;
    std::weak_ptr<HostChannel> session_;
    std::thread thread_;
};

struct AutoStart {
    std::mutex mutex;
    bool decided = false;
    HostClient* client = nullptr;
};

AutoStart& autoStart() {
    static AutoStart* a = new AutoStart;  // the client lives as long as the process
    return *a;
}

}  // namespace

HostClient::HostClient(std::string socketPath)
    : socketPath_(std::move(socketPath)), watch_(std::make_unique<DETAIL::SocketWatch>(socketPath_)) {
    thread_ = std::thread([this] { sessionLoop(); });
}

HostClient::~HostClient() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
        if (session_) session_->shutdown();
    }
    watch_->stop();
    thread_.join();
}

void HostClient::sessionLoop() {
    int quickTries = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(mutex_);
            if (stopping_) return;
        }
        std::string refused;
        const int fd = wire::connectTo(socketPath_, refused);
        if (fd < 0) {
            if (!refused.empty()) tellRefused(refused);
            settleFirstList();  // no host serves: there is no list to wait for
            if (watch_->wait(quickTries > 0 ? std::chrono::milliseconds(kRetryAfterChange) : kRetryBound))
                quickTries = kTriesAfterChange;
            else if (quickTries > 0)
                --quickTries;
            continue;
        }
        quickTries = 0;
        auto channel = std::make_shared<HostChannel>(fd);
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stopping_) return;
            session_ = channel;
        }
        if (channel->send(wire::Hello{})) {
            while (auto m = channel->receive()) {
                if (auto* list = std::get_if<wire::InterfaceList>(&*m))
                    replaceInterfaces(std::move(list->interfaces));
                else if (auto* arrival = std::get_if<wire::Arrival>(&*m))
                    applyChange(arrival->interface, true);
                else if (auto* removal = std::get_if<wire::Removal>(&*m))
                    applyChange(removal->interface, false);
                else
                    break;
            }
        }
        {
            std::lock_guard<std::mutex> g(mutex_);
            session_.reset();
        }
        settleFirstList();
        replaceInterfaces({});
    }
}

void HostClient::replaceInterfaces(std::vector<DeviceInterfaceInfo> now) {
    std::vector<DeviceInterfaceInfo> gone, added;
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (const auto& old : interfaces_)
            if (std::none_of(now.begin(), now.end(), [&](const auto& n) { return samePath(n, old); }))
                gone.push_back(old);
        for (const auto& n : now)
            if (std::none_of(interfaces_.begin(), interfaces_.end(), [&](const auto& o) { return samePath(n, o); }))
                added.push_back(n);
        interfaces_ = std::move(now);
        listeners = listenersNow();
        firstListSettled_ = true;
        firstList_.notify_all();
    }
    for (const auto& info : gone) notify(listeners, info, false);
    for (const auto& info : added) notify(listeners, info, true);
}

void HostClient::applyChange(const DeviceInterfaceInfo& info, bool arrived) {
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = std::find_if(interfaces_.begin(), interfaces_.end(), [&](const auto& o) { return samePath(o, info); });
        if (arrived == (it != interfaces_.end())) return;  // already known, or never was
        if (arrived)
            interfaces_.push_back(info);
        else
            interfaces_.erase(it);
        listeners = listenersNow();
    }
    notify(listeners, info, arrived);
}

// The listeners registered when a change was applied hear of it; one added later does not,
// though the change reaches them outside the lock.
std::vector<DeviceTransport::Listener> HostClient::listenersNow() {
    std::vector<Listener> listeners;
    for (auto& [id, l] : listeners_) listeners.push_back(l);
    return listeners;
}

void HostClient::notify(const std::vector<Listener>& listeners, const DeviceInterfaceInfo& info, bool arrived) {
    for (auto& l : listeners) l(info, arrived);
}

std::vector<DeviceInterfaceInfo> HostClient::interfaces() {
    std::unique_lock<std::mutex> g(mutex_);
    firstList_.wait_for(g, kFirstListBound, [this] { return firstListSettled_; });
    return interfaces_;
}

void HostClient::tellRefused(const std::string& refused) {
    if (refused == toldRefused_) return;
    toldRefused_ = refused;
    std::fprintf(stderr, "host: %s: no device of zt-kernel is listed\n", refused.c_str());
    std::fflush(stderr);
}

void HostClient::settleFirstList() {
    std::lock_guard<std::mutex> g(mutex_);
    firstListSettled_ = true;
    firstList_.notify_all();
}

bool HostClient::connected() {
    std::lock_guard<std::mutex> g(mutex_);
    return session_ != nullptr;
}

std::shared_ptr<DeviceConnection> HostClient::open(const std::u16string& path, std::uint32_t& ntStatus) {
    return openWithAccess(path, kGenericRead | kGenericWrite, ntStatus);
}

std::shared_ptr<DeviceConnection> HostClient::openWithAccess(const std::u16string& path, std::uint32_t desiredAccess,
                                                             std::uint32_t& ntStatus) {
    const int fd = wire::connectTo(socketPath_);
    if (fd < 0) {
        ntStatus = kStatusObjectNameNotFound;
        return nullptr;
    }
    // The host answers an open at once; a host that does not is as good as gone.
    auto channel = std::make_shared<HostChannel>(fd);
    channel->setReceiveTimeout(5000);
    std::optional<wire::HostRecord> answer;
    if (channel->send(wire::Open{{Guid{}, path}, desiredAccess})) answer = channel->receive();
    const auto* opened = answer ? std::get_if<wire::OpenResult>(&*answer) : nullptr;
    if (!opened) {
        ntStatus = kStatusDeviceNotConnected;
        return nullptr;
    }
    ntStatus = opened->status;
    if (ntStatus != kStatusSuccess) return nullptr;
    channel->setReceiveTimeout(-1);
    timeval sendLimit{std::chrono::seconds(kCancelAnswerBound).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
    std::weak_ptr<HostChannel> session;
    {
        std::lock_guard<std::mutex> g(mutex_);
        session = session_;
    }
    return std::make_shared<HostConnection>(std::move(channel), std::move(session));
}

int HostClient::addListener(Listener listener) {
    std::lock_guard<std::mutex> g(mutex_);
    listeners_[nextListener_] = std::move(listener);
    return nextListener_++;
}

void HostClient::removeListener(int id) {
    std::lock_guard<std::mutex> g(mutex_);
    listeners_.erase(id);
}

void HostClient::startOnce() {
    AutoStart& a = autoStart();
    std::lock_guard<std::mutex> g(a.mutex);
    if (a.decided) return;
    a.decided = true;
    a.client = new HostClient(wire::hostSocketPath());
    registerTransport(a.client);
}

void HostClient::disableAutoStart() {
    AutoStart& a = autoStart();
    std::lock_guard<std::mutex> g(a.mutex);
    a.decided = true;
}

}  // namespace platform
