#pragma once
// Tells a handle's owner when the host hangs up its socket, which nobody may be reading while no
// request is pending: one thread of the process watches every such socket.
#include <cstdint>
#include <functional>

namespace platform::DETAIL {

class HangUpWatch {
public:
    static HangUpWatch& instance();

    // Calls hangUp once, on the watch's thread, when the peer of socket hangs up; the answer
    // names the watch for forget(), 0 when it cannot be watched.
    std::uint64_t watch(int socket, std::function<void()> hangUp);
    // Ends a watch; hangUp is not called after it returns unless it runs already.
    void forget(std::uint64_t id);

private:
    HangUpWatch();
    void run();
    struct State;
    State* state_;
};

}  // namespace platform::DETAIL
