#pragma once
// How another process signals an object of this one: an eventfd that it writes, a write being one
// signal. The object reads it when it is looked at (a wait beginning, a set, a reset) and the
// waits blocked on the object wait on the descriptor itself, so a write wakes the waiting thread
// and no other.
#include <memory>

namespace platform {

class RemoteSignal {
public:
    // nullptr when no eventfd can be made.
    static std::shared_ptr<RemoteSignal> make();
    ~RemoteSignal();
    RemoteSignal(const RemoteSignal&) = delete;
    RemoteSignal& operator=(const RemoteSignal&) = delete;

    // The descriptor the other process gets a duplicate of; it stays open while this lasts.
    int fd() const { return fd_; }
    // Whether the other process signalled since the last take; never blocks.
    bool take();

private:
    explicit RemoteSignal(int fd) : fd_(fd) {}
    const int fd_;
};

}  // namespace platform
