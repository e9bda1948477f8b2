#include "platform/ThreadObject.h"

#include <thread>

namespace platform {
namespace {
std::atomic<std::uint32_t> nextThreadId{1};
thread_local std::uint32_t thisThreadId = 0;
}  // namespace

ThreadObject::ThreadObject() = default;

std::uint32_t ThreadObject::currentId() {
    if (thisThreadId == 0) thisThreadId = nextThreadId.fetch_add(1);
    return thisThreadId;
}

std::shared_ptr<ThreadObject> ThreadObject::start(std::function<std::uint32_t()> fn) {
    std::shared_ptr<ThreadObject> self(new ThreadObject);
    self->id_ = nextThreadId.fetch_add(1);
    {
        auto lock = Dispatcher::lock();
        Dispatcher::threadStarted(lock);
    }
    std::thread([self, fn = std::move(fn)] {
        thisThreadId = self->id_;
        std::uint32_t code = fn();
        auto lock = Dispatcher::lock();
        self->exitCode_ = code;
        self->finished_ = true;
        Dispatcher::threadFinished(lock);
    }).detach();
    return self;
}

bool ThreadObject::finished() const {
    auto lock = Dispatcher::lock();
    return finished_;
}

std::uint32_t ThreadObject::exitCode() const {
    auto lock = Dispatcher::lock();
    return exitCode_;
}

}  // namespace platform
