/*
 * Accepts connections through listener_ and serves each on a thread of its own, listed in
 * connections_ under mutex_. The first record picks the service: Hello gets the interface list and
 * then each arrival and removal, Open gets a driver handle whose controls and cancels are
 * forwarded with their completions sent back, and Command gets one answer. run reaps finished
 * threads each round; stop shuts every channel and joins all threads.
 */
#include "HostServer.h"

#include "RemoteProcess.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <unistd.h>

namespace host {

namespace wire = platform::wire;
using platform::DeviceConnection;
using platform::DeviceInterfaceInfo;
using platform::DeviceTransport;

// finished is set by the connection's thread as its last step; reapFinished joins only those, stop
// joins all.
struct HostServer::Connection {
    std::shared_ptr<HostChannel> channel;
    std::thread thread;
    std::atomic<bool> finished{false};
};

namespace {

// The buffers of one request forwarded to the driver; they live until it completes.
struct ForwardedRequest {
    // Held by the completion callback's shared_ptr, so the buffers live on after the loop step
    // until the driver completes.
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
};

// Client request ids of a handle mapped to the ids the driver's transport gave them, for cancels.
struct PendingIds {
    std::mutex mutex;
    // A value of 0 means control has not yet returned the driver's id.
    std::map<std::uint64_t, std::uint64_t> hostIds;
};

}  // namespace

HostServer::HostServer(DeviceTransport& devices, CommandHandler commands)
    : HostServer(devices, std::move(commands), ::getuid()) {}

HostServer::HostServer(DeviceTransport& devices, CommandHandler commands, uid_t peerUid)
    : devices_(devices), commands_(std::move(commands)), listener_(peerUid),
      startThread_([](std::function<void()> body) { return std::thread(std::move(body)); }) {}

HostServer::~HostServer() { stop(); }

void HostServer::onRefused(std::function<void(const std::string& line)> told) {
    listener_.onRefused([told, served = listener_.peerUid()](uid_t peer) {
        told("zt-kernel: a connection of user " + std::to_string(peer) + " refused: the host serves user " +
             std::to_string(served) + " only\n");
    });
    listener_.onShortage([told](bool begins, int error, unsigned long refused) {
        if (begins)
            told(std::string("zt-kernel: new connections refused: ") + std::strerror(error) +
                 "; the host serves those it has\n");
        else
            told("zt-kernel: new connections taken again; " + std::to_string(refused) + " refused meanwhile\n");
    });
    // refusedTold_ is read without a lock by take and by connection threads, so this is to be
    // called before run.
    refusedTold_ = std::move(told);
}

bool HostServer::listen(const std::string& socketPath, std::string& error) {
    return listener_.listen(socketPath, error);
}

void HostServer::run(int stopFd) {
    for (;;) {
        const auto round = listener_.poll({}, stopFd, 1000);
        if (round.stopped) return;
        reapFinished();
        if (round.accepted >= 0) take(round.accepted);
    }
}

// A connection without a thread of its own (no memory or no thread left) is closed at once, which
// its client sees as a refusal; the host and the connections it has go on.
void HostServer::take(int fd) {
    try {
        auto connection = std::make_shared<Connection>();
        connection->channel = std::make_shared<HostChannel>(fd);
        // The channel owns the descriptor now; -1 keeps the catch below from closing it again.
        fd = -1;
        std::lock_guard<std::mutex> g(mutex_);
        // Listed before its thread starts, so stop and reapFinished see it; if the start throws,
        // it is unlisted while the lock is still held and the failure rethrown.
        connections_.push_back(connection);
        try {
            connection->thread = startThread_([this, connection] {
                try {
                    // Catching here keeps an exception from leaving the thread, which would end
                    // the whole process through std::terminate.
                    serve(connection);
                } catch (const std::exception& e) {
                    // Memory ran out while serving: this connection ends, the others go on.
                    connection->channel->shutdown();
                    if (refusedTold_) refusedTold_(std::string("zt-kernel: a connection ended: ") + e.what() + "\n");
                }
                connection->finished = true;
            });
        } catch (...) {
            connections_.pop_back();
            throw;
        }
    } catch (const std::exception& e) {
        if (fd >= 0) ::close(fd);
        ++threadRefused_;
        // Only the first refusal of a shortage is told; later ones are counted, and the next
        // served connection tells the count: three refused, then one served, gives "3 refused
        // meanwhile".
        if (!threadShort_ && refusedTold_)
            refusedTold_(std::string("zt-kernel: a connection refused: it cannot be served (") + e.what() +
                         "); the host serves those it has\n");
        threadShort_ = true;
        return;
    }
    if (threadShort_ && refusedTold_)
        refusedTold_("zt-kernel: connections served again; " + std::to_string(threadRefused_) +
                     " refused meanwhile\n");
    threadShort_ = false;
    threadRefused_ = 0;
}

void HostServer::stop() {
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Swapping empties connections_, so a second stop, such as the destructor's after an
        // explicit one, finds nothing.
        all.swap(connections_);
    }
    // Every channel is shut down before any join, so no join waits on a channel still open.
    for (auto& c : all) c->channel->shutdown();
    for (auto& c : all)
        if (c->thread.joinable()) c->thread.join();
}

void HostServer::reapFinished() {
    std::list<std::shared_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            // next is taken before splice moves it into done; stepping it afterwards would walk
            // done instead.
            auto next = std::next(it);
            if ((*it)->finished) done.splice(done.end(), connections_, it);
            it = next;
        }
    }
    for (auto& c : done) c->thread.join();
}

void HostServer::serve(const std::shared_ptr<Connection>& connection) {
    const auto& channel = connection->channel;
    auto first = channel->receive();
    // Without a first record the connection ends; a first record other than the three gets no
    // answer.
    if (!first) return;
    // A connection must start with one of the three.
    if (std::holds_alternative<wire::Hello>(*first)) {
        serveSession(channel);
    } else if (const auto* open = std::get_if<wire::Open>(&*first)) {
        serveHandle(channel, open->interface.path, open->access);
    } else if (const auto* command = std::get_if<wire::Command>(&*first)) {
        wire::CommandResult answer;
        // The handler's status and text go back in one result, and the connection ends.
        answer.status = commands_(command->text, answer.text);
        channel->send(answer);
    }
}

void HostServer::serveSession(const std::shared_ptr<HostChannel>& channel) {
    // The list and the changes go out under one lock, so that no change overtakes the list.
    auto order = std::make_shared<std::mutex>();
    // Locked before the listener is added: a change fired before the list is out waits on order,
    // so no change is missed or sent ahead of the list. order is shared because the listener holds
    // it too.
    std::unique_lock<std::mutex> g(*order);
    const int listener = devices_.addListener([channel, order](const DeviceInterfaceInfo& info, bool arrived) {
        std::lock_guard<std::mutex> g(*order);
        if (arrived)
            channel->send(wire::Arrival{info});
        else
            channel->send(wire::Removal{info});
    });
    channel->send(wire::InterfaceList{devices_.interfaces()});
    g.unlock();
    channel->receive();  // a session client only listens: anything it sends, or its end, ends the session
    devices_.removeListener(listener);
}

void HostServer::serveHandle(const std::shared_ptr<HostChannel>& channel, const std::u16string& path,
                             std::uint32_t access) {
    std::uint32_t status = 0;
    std::shared_ptr<DeviceConnection> handle = devices_.openWithAccess(path, access, status);
    // Status 0 tells the client the open succeeded; when this send fails, an opened handle is
    // closed and not served.
    if (!channel->send(wire::OpenResult{handle ? 0 : status}) || !handle) {
        if (handle) handle->close();
        return;
    }
    auto ids = std::make_shared<PendingIds>();
    // The client's process: what its requests name is resolved by asking it.
    RemoteProcess process(channel);
    while (auto record = process.next()) {
        if (auto* m = std::get_if<wire::Control>(&*record)) {
            auto request = std::make_shared<ForwardedRequest>();
            request->input = std::move(m->input);
            request->output.resize(m->outputLength);
            const std::uint64_t clientId = m->id;
            {
                std::lock_guard<std::mutex> g(ids->mutex);
                // The entry exists before control is called, so a completion that fires before
                // control returns can erase it; the lookup after the call then finds nothing and
                // stores no stale id.
                ids->hostIds[clientId] = 0;
            }
            platform::kernel::ClientProcess::Scope inClient(process);
            const std::uint64_t hostId = handle->control(
                m->code, request->input.data(), static_cast<std::uint32_t>(request->input.size()),
                request->output.data(), static_cast<std::uint32_t>(request->output.size()),
                [channel, request, ids, clientId](std::uint32_t result, std::uint32_t bytes) {
                    {
                        std::lock_guard<std::mutex> g(ids->mutex);
                        ids->hostIds.erase(clientId);
                    }
                    wire::Completed done;
                    done.id = clientId;
                    done.status = result;
                    // The driver's count is capped at the buffer: 300 reported for a 256-byte
                    // output sends 256 bytes.
                    done.bytesReturned = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(request->output.size()));
                    done.output.assign(request->output.begin(), request->output.begin() + done.bytesReturned);
                    channel->send(done);
                });
            std::lock_guard<std::mutex> g(ids->mutex);
            if (auto it = ids->hostIds.find(clientId); it != ids->hostIds.end()) it->second = hostId;
        } else if (const auto* cancel = std::get_if<wire::Cancel>(&*record)) {
            std::uint64_t hostId = 0;
            {
                std::lock_guard<std::mutex> g(ids->mutex);
                auto it = ids->hostIds.find(cancel->id);
                // A cancel for an id that completed, was never sent, or whose driver id is not yet
                // known is dropped.
                if (it == ids->hostIds.end() || it->second == 0) continue;
                hostId = it->second;
            }
            handle->cancel(hostId);
        } else {
            // Any record other than Control or Cancel ends the handle.
            break;
        }
    }
    // The client closed its handle, died, or spoke nonsense: the driver's clean-up and close run.
    handle->close();
}

}  // namespace host
