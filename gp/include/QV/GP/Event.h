#pragma once
// An unnamed auto-reset event.
#include <windows.h>

namespace QV::GP {

class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { close(); }

    // Initially not signalled; true when a handle was made.
    bool create();
    BOOL set();
    // Without time-out.
    DWORD wait();
    void close();
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace QV::GP
