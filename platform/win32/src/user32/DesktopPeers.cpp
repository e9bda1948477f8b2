#include "user32/DesktopPeers.h"

#include "platform/Dispatcher.h"
#include "platform/LocalServer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::user32 {
namespace {

// What one thread keeps of its sends to other processes.
struct tLinks {
    std::map<std::string, std::shared_ptr<DesktopChannel>> channels;  // by socket path
    int waker = -1;                        // the eventfd a send to this thread signals
    std::vector<std::uint64_t> waiting;    // the sends this thread waits for, innermost last
    std::map<std::uint64_t, desktop::SendResult> early;  // answers to outer sends read by an inner wait

    ~tLinks() {
        if (waker >= 0) ::close(waker);
    }
};

tLinks& links() {
    thread_local tLinks l;
    return l;
}

std::shared_ptr<DesktopChannel> channelTo(tLinks& l, const std::string& path) {
    auto it = l.channels.find(path);
    if (it != l.channels.end()) return it->second;
    const int fd = wire::connectTo(path);
    if (fd < 0) return nullptr;
    return l.channels[path] = std::make_shared<DesktopChannel>(fd);
}

int millisecondsUntil(Ticks deadline) {
    if (deadline == kForever) return -1;
    const Ticks left = deadline - Clock::now();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<Ticks>((left + kTicksPerMillisecond - 1) / kTicksPerMillisecond, INT_MAX));
}

// An answer for this wait, or one kept for an outer wait of the same thread; the answers of
// sends that timed out earlier are dropped.
bool take(tLinks& l, const desktop::DesktopRecord& record, std::uint64_t id, desktop::SendResult& answer) {
    const auto* r = std::get_if<desktop::SendResult>(&record);
    if (!r) return false;
    if (r->id == id) {
        answer = *r;
        return true;
    }
    if (std::find(l.waiting.begin(), l.waiting.end(), r->id) != l.waiting.end()) l.early[r->id] = *r;
    return false;
}

void serveConnection(std::shared_ptr<DesktopChannel> channel, DesktopPeers::Handler handler) {
    while (auto m = channel->receive())
        if (!handler(channel, *m)) break;
    channel->shutdown();
}

}  // namespace

bool DesktopPeers::listen(const std::string& path, Handler handler) {
    auto listener = std::make_shared<wire::LocalServer>();
    std::string error;
    if (!listener->listen(path, error)) return false;
    std::thread([listener, handler = std::move(handler)] {
        for (int fd; (fd = listener->accept()) >= 0;)
            std::thread(serveConnection, std::make_shared<DesktopChannel>(fd), handler).detach();
        // Nobody takes connections any more: the socket goes with the listener, so that senders
        // go another way instead of waiting in the backlog.
    }).detach();
    return true;
}

DesktopPeers::eOutcome DesktopPeers::call(const std::string& path, const desktop::Send& m, ThreadQueue& self,
                                          bool serve, Ticks deadline, desktop::SendResult& answer) {
    tLinks& l = links();
    // Held here: a nested send that finds the connection broken drops it from the map.
    std::shared_ptr<DesktopChannel> channel = channelTo(l, path);
    if (channel && !channel->send(m)) {
        // A connection to a process that ended; the socket may be a newer one's now.
        l.channels.erase(path);
        channel = channelTo(l, path);
        if (channel && !channel->send(m)) {
            l.channels.erase(path);
            channel = nullptr;
        }
    }
    if (!channel) return eOutcome::NotSent;
    if (serve && l.waker < 0) l.waker = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const bool wake = serve && l.waker >= 0;

    l.waiting.push_back(m.id);
    struct tPop {
        tLinks& l;
        ~tPop() { l.waiting.pop_back(); }
    } pop{l};
    for (;;) {
        auto kept = l.early.find(m.id);
        if (kept != l.early.end()) {
            answer = std::move(kept->second);
            l.early.erase(kept);
            return eOutcome::Answered;
        }
        while (auto r = channel->next())
            if (take(l, *r, m.id, answer)) return eOutcome::Answered;
        if (wake) {
            auto lock = Dispatcher::lock();
            if (!self.sent.empty()) {
                lock.unlock();
                runSentMessages(self);
                continue;
            }
            self.sendWaker = l.waker;
        }
        pollfd fds[2] = {{channel->fd(), POLLIN, 0}, {l.waker, POLLIN, 0}};
        const int ready = ::poll(fds, wake ? 2 : 1, millisecondsUntil(deadline));
        if (wake) {
            auto lock = Dispatcher::lock();
            self.sendWaker = -1;
        }
        if (ready < 0 && errno != EINTR) return eOutcome::Broken;
        if (ready <= 0) {
            if (ready == 0 && deadline != kForever && Clock::now() >= deadline) return eOutcome::TimedOut;
            continue;
        }
        if (wake && (fds[1].revents & POLLIN)) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(l.waker, &count, sizeof count);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            auto r = channel->receive();
            if (!r) {
                l.channels.erase(path);
                return eOutcome::Broken;
            }
            if (take(l, *r, m.id, answer)) return eOutcome::Answered;
        }
    }
}

}  // namespace platform::user32
