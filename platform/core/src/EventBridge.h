#pragma once
// The events of this process that a driver in zt-kernel holds, each carried across as an eventfd:
// the host writes it and one thread here sets the event at once, so the wait it satisfies wakes
// with no polling. The same thread tells a handle's owner when the host hangs up its socket,
// which nobody may be reading while no request is pending.
#include "platform/Waitable.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::DETAIL {

class EventBridge {
public:
    static EventBridge& instance();

    // A new eventfd (the bridge's; it is passed on by duplicate) whose writes set event; -1 when
    // none can be made. id names it for forget().
    int bridge(std::shared_ptr<Event> event, std::uint64_t& id);
    // Calls hangUp once, on the bridge's thread, when the peer of socket hangs up; id names it.
    std::uint64_t watchHangUp(int socket, std::function<void()> hangUp);
    // Ends a bridge or a watch; an eventfd is closed.
    void forget(std::uint64_t id);

private:
    EventBridge();
    void run();
    struct State;
    State* state_;
};

}  // namespace platform::DETAIL
