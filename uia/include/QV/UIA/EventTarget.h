#pragma once
// The receiver of events: an integer code, a pointer to a payload whose type the code fixes, and
// one extra integer-sized value whose meaning depends on the sender.
#include <cstdint>

namespace QV::UIA {

class EventTarget {
public:
    // A target that goes is forgotten by the drag routing, which may be holding it.
    virtual ~EventTarget();
    // How senders deliver an event: calls handleEvent with the same arguments.
    virtual bool dispatch(int event, void* data, std::intptr_t extra);
    // True when handled; nothing is handled by default.
    virtual bool handleEvent(int event, void* data, std::intptr_t extra);
};

}  // namespace QV::UIA
