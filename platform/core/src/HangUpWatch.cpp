#include "HangUpWatch.h"

#include <map>
#include <mutex>
#include <thread>

#include <sys/epoll.h>

namespace platform::DETAIL {

struct HangUpWatch::State {
    struct Entry {
        int socket = -1;
        std::function<void()> hangUp;
    };
    std::mutex mutex;
    int epoll = -1;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> entries;
};

HangUpWatch& HangUpWatch::instance() {
    static HangUpWatch* watch = new HangUpWatch;  // its thread lives as long as the process
    return *watch;
}

HangUpWatch::HangUpWatch() : state_(new State) {
    state_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::thread([this] { run(); }).detach();
}

std::uint64_t HangUpWatch::watch(int socket, std::function<void()> hangUp) {
    std::lock_guard<std::mutex> g(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    // Only the hang-up: the socket's records are its readers' to take.
    epoll_event e{};
    e.events = EPOLLRDHUP;
    e.data.u64 = id;
    if (::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, socket, &e) != 0) return 0;
    state_->entries[id] = {socket, std::move(hangUp)};
    return id;
}

void HangUpWatch::forget(std::uint64_t id) {
    std::lock_guard<std::mutex> g(state_->mutex);
    auto it = state_->entries.find(id);
    if (it == state_->entries.end()) return;
    ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, it->second.socket, nullptr);
    state_->entries.erase(it);
}

void HangUpWatch::run() {
    epoll_event ready[16];
    for (;;) {
        const int n = ::epoll_wait(state_->epoll, ready, 16, -1);
        for (int i = 0; i < n; ++i) {
            std::function<void()> hangUp;
            {
                std::lock_guard<std::mutex> g(state_->mutex);
                auto it = state_->entries.find(ready[i].data.u64);
                if (it == state_->entries.end()) continue;  // forgotten meanwhile
                hangUp = std::move(it->second.hangUp);
                ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, it->second.socket, nullptr);
                state_->entries.erase(it);
            }
            hangUp();
        }
    }
}

}  // namespace platform::DETAIL
