#pragma once
// A thread that stand-in waits know about; signalled when its function has returned.
#include "platform/Waitable.h"

#include <atomic>
#include <functional>
#include <memory>

namespace platform {

class ThreadObject : public Waitable {
public:
    // Starts fn on a new thread. The returned object stays valid after the thread ends.
    static std::shared_ptr<ThreadObject> start(std::function<std::uint32_t()> fn);

    const char* typeName() const override { return "Thread"; }
    bool isSignaled() const override { return finished_; }
    bool finished() const;
    std::uint32_t exitCode() const;
    std::uint32_t id() const { return id_; }

    // A small unique id of the calling thread, never 0.
    static std::uint32_t currentId();

private:
    ThreadObject();
    bool finished_ = false;
    std::uint32_t exitCode_ = 0;
    std::uint32_t id_ = 0;
};

}  // namespace platform
