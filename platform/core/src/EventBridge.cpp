#include "EventBridge.h"

#include <map>
#include <mutex>
#include <thread>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::DETAIL {

struct EventBridge::State {
    struct Entry {
        int fd = -1;
        std::shared_ptr<Event> event;   // a bridge
        std::function<void()> hangUp;   // a watch
    };
    std::mutex mutex;
    int epoll = -1;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> entries;
};

EventBridge& EventBridge::instance() {
    static EventBridge* bridge = new EventBridge;  // its thread lives as long as the process
    return *bridge;
}

EventBridge::EventBridge() : state_(new State) {
    state_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::thread([this] { run(); }).detach();
}

int EventBridge::bridge(std::shared_ptr<Event> event, std::uint64_t& id) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> g(state_->mutex);
    id = state_->nextId++;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = id;
    if (::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, fd, &e) != 0) {
        ::close(fd);
        return -1;
    }
    state_->entries[id] = {fd, std::move(event), {}};
    return fd;
}

std::uint64_t EventBridge::watchHangUp(int socket, std::function<void()> hangUp) {
    std::lock_guard<std::mutex> g(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    // Only the hang-up: the socket's records are its readers' to take.
    epoll_event e{};
    e.events = EPOLLRDHUP;
    e.data.u64 = id;
    if (::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, socket, &e) != 0) return 0;
    state_->entries[id] = {socket, nullptr, std::move(hangUp)};
    return id;
}

void EventBridge::forget(std::uint64_t id) {
    std::lock_guard<std::mutex> g(state_->mutex);
    auto it = state_->entries.find(id);
    if (it == state_->entries.end()) return;
    ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
    if (it->second.event) ::close(it->second.fd);
    state_->entries.erase(it);
}

void EventBridge::run() {
    epoll_event ready[16];
    for (;;) {
        const int n = ::epoll_wait(state_->epoll, ready, 16, -1);
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<Event> event;
            std::function<void()> hangUp;
            {
                std::lock_guard<std::mutex> g(state_->mutex);
                auto it = state_->entries.find(ready[i].data.u64);
                if (it == state_->entries.end()) continue;  // forgotten meanwhile
                if (it->second.event) {
                    std::uint64_t count;
                    if (::read(it->second.fd, &count, sizeof count) != sizeof count) continue;
                    event = it->second.event;
                } else {
                    hangUp = std::move(it->second.hangUp);
                    ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, it->second.fd, nullptr);
                    state_->entries.erase(it);
                }
            }
            if (event) event->set();
            if (hangUp) hangUp();
        }
    }
}

}  // namespace platform::DETAIL
