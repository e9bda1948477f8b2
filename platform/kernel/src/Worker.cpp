#include "Worker.h"

#include "Verifier.h"

#include "platform/kernel/testing.h"

#include "ntddk.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::kernel::DETAIL {
namespace {

struct RealWorker {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> work;
    bool started = false;

    void post(std::function<void()> fn) {
        std::lock_guard<std::mutex> g(mutex);
        work.push_back(std::move(fn));
        if (!started) {
            started = true;
            std::thread([this] { run(); }).detach();
        }
        ready.notify_one();
    }

    void run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [this] { return !work.empty(); });
                fn = std::move(work.front());
                work.pop_front();
            }
            fn();
        }
    }
};

RealWorker& realWorker() {
    static RealWorker* w = new RealWorker;  // its thread outlives main
    return *w;
}

}  // namespace

TimerId queueDpc(Ticks due, std::function<void()> fn) {
    return Clock::schedule(due, [fn = std::move(fn)] {
        DispatchScope dispatch;
        fn();
    });
}

void queuePassive(std::function<void()> fn) {
    auto atPassive = [fn = std::move(fn)] {
        PassiveScope passive;
        fn();
    };
    if (Clock::mode() == ClockMode::Stepped)
        Clock::schedule(Clock::now(), std::move(atPassive));
    else
        realWorker().post(std::move(atPassive));
}

void raiseTimingClass() {
    if (Clock::mode() != ClockMode::Real) return;
    const std::string refused = Clock::setTimingClass(eTimingClass::RealTime);
    static std::atomic<bool> told{false};
    if (!refused.empty() && !told.exchange(true))
        DbgPrintEx(0, 0, "kernel: the clock's thread runs at normal priority: %s\n", refused.c_str());
}

void lowerTimingClass() {
    if (Clock::mode() == ClockMode::Real) Clock::setTimingClass(eTimingClass::Normal);
}

}  // namespace platform::kernel::DETAIL

namespace platform::kernel::testing {

void waitForWorkItems() {
    if (Clock::mode() == ClockMode::Stepped) {
        Clock::advance(0);
        return;
    }
    // The worker runs its work in order: once a marker queued now has run, so has all before it.
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    DETAIL::realWorker().post([&] {
        std::lock_guard<std::mutex> g(mutex);
        done = true;
        ran.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ran.wait(lock, [&] { return done; });
}

}  // namespace platform::kernel::testing
