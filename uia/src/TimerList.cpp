// The application's timer entries: a list by descending priority, advanced by one base period
// at every tick of the thread timer.
#include "QV/UIA/Application.h"
#include "QV/UIA/TimerService.h"

#include <algorithm>
#include <limits>

namespace QV::UIA {

Application::tTimer* Application::addTimer(EventTarget* target, std::uint32_t period, std::int32_t priority) {
    auto* entry = new tTimer;
    // The period fits the signed remaining time, so the advance never overflows.
    entry->period = std::clamp<std::uint32_t>(period, 1, std::numeric_limits<std::int32_t>::max());
    entry->remaining = static_cast<std::int32_t>(entry->period);
    entry->priority = priority;
    entry->target = target;
    const bool wasEmpty = firstTimer_ == nullptr;
    tTimer* before = firstTimer_;
    while (before && before->priority >= priority) before = before->next;
    if (before) {
        entry->next = before;
        entry->previous = before->previous;
        (before->previous ? before->previous->next : firstTimer_) = entry;
        before->previous = entry;
    } else {
        entry->previous = lastTimer_;
        (lastTimer_ ? lastTimer_->next : firstTimer_) = entry;
        lastTimer_ = entry;
    }
    if (wasEmpty) timerService_->start();
    return entry;
}

void Application::removeTimer(tTimer* entry) {
    if (!entry) return;
    if (entry->busy > 0) {
        entry->finished = true;
    } else {
        (entry->previous ? entry->previous->next : firstTimer_) = entry->next;
        (entry->next ? entry->next->previous : lastTimer_) = entry->previous;
        delete entry;
    }
    if (!firstTimer_) timerService_->stop();
}

void Application::clearTimers() {
    while (tTimer* entry = firstTimer_) {
        firstTimer_ = entry->next;
        delete entry;
    }
    lastTimer_ = nullptr;
}

void Application::onTimerTick() {
    runGuarded([this] {
        for (tTimer* entry = firstTimer_; entry;) {
            advance(entry, basePeriod);
            tTimer* next = entry->next;
            if (entry->finished) removeTimer(entry);
            entry = next;
        }
    });
}

void Application::advance(tTimer* entry, std::uint32_t elapsed) {
    struct Busy {
        tTimer* entry;
        explicit Busy(tTimer* e) : entry(e) { ++entry->busy; }
        ~Busy() { --entry->busy; }
    } busy(entry);
    entry->remaining -= static_cast<std::int32_t>(elapsed);
    if (entry->remaining > 0) return;
    const std::int64_t overrun = -static_cast<std::int64_t>(entry->remaining);
    if (2 * overrun > static_cast<std::int64_t>(elapsed)) {
        // A late entry waits out the rest of its period; one overdue by a whole period or more
        // (a period below the base period) fires now instead of drifting ever further back.
        const std::int64_t left = static_cast<std::int64_t>(entry->period) - overrun;
        if (left >= 0) {
            entry->remaining = left ? static_cast<std::int32_t>(left) : static_cast<std::int32_t>(entry->period);
            return;
        }
    }
    entry->remaining = static_cast<std::int32_t>(entry->period);
    tTimerEventData data{entry, entry->period};
    entry->target->dispatch(+eEvent::Timer, &data, static_cast<std::intptr_t>(elapsed));
}

}  // namespace QV::UIA
