#pragma once
// How another process signals an object of this one: a signal word (SignalWord.h) at the start of
// a memory file that the other process maps. The object takes the signal when it is looked at (a
// wait beginning, a set, a reset), and the waits blocked on the object sleep on the word itself,
// so the other process's set wakes the waiting thread and no other.
#include <cstdint>
#include <memory>

namespace platform {

class RemoteSignal {
public:
    // nullptr when no memory file can be made.
    static std::shared_ptr<RemoteSignal> make();
    ~RemoteSignal();
    RemoteSignal(const RemoteSignal&) = delete;
    RemoteSignal& operator=(const RemoteSignal&) = delete;

    // The memory file the other process gets a duplicate of; sealed at its size, one page, so
    // that a mapping of it cannot fault. It stays open while this lasts.
    int fd() const { return fd_; }
    // The word, mapped here while this lasts.
    std::uint32_t* word() const { return word_; }
    // How many times the other process signalled since the last take; never blocks.
    std::uint32_t take();

private:
    RemoteSignal(int fd, std::uint32_t* word, std::size_t size) : fd_(fd), word_(word), size_(size) {}
    const int fd_;
    std::uint32_t* const word_;
    const std::size_t size_;
    std::uint32_t counted_ = 0;  // the other process's sets taken so far
};

}  // namespace platform
