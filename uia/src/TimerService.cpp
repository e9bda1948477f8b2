#include "QV/UIA/TimerService.h"

#include "QV/GP/StopWatch.h"
#include "QV/UIA/Window.h"

#include <windows.h>

namespace QV::UIA {
namespace {

// When the last tick ran: started by every thread-timer tick and every catch-up tick.
GP::StopWatch& tickStopWatch() {
    static GP::StopWatch watch;
    return watch;
}

}  // namespace

void TimerService::start() {
    if (!timerId_) timerId_ = SetTimer(nullptr, 1, application_.basePeriod, &TimerService::timerProc);
}

void TimerService::stop() {
    if (!timerId_) return;
    const UINT_PTR id = timerId_;
    timerId_ = 0;
    KillTimer(nullptr, id);
}

void TimerService::postCommand(std::uint32_t commandId) {
    WindowBase* window = application_.mainWindow;
    HWND handle = window ? window->getHandle() : nullptr;
    if (handle) PostMessageW(handle, WM_COMMAND, commandId, 0);
}

void CALLBACK TimerService::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
    tickStopWatch().start();
    Application* app = Application::getInstance();
    if (app && app->timerService().timerId() && app->timerService().timerId() == id) app->onTimerTick();
}

Application::tTimer* startTimer(EventTarget* target, std::int32_t period, std::int32_t priority) {
    Application* app = Application::getInstance();
    if (!app) return nullptr;
    const auto base = static_cast<std::int32_t>(app->basePeriod);
    if (period <= base) {
        period = base;
    } else {
        const std::int32_t whole = base * (period / base);
        period = period - whole > base / 2 ? whole + base : whole;
    }
    return app->addTimer(target, static_cast<std::uint32_t>(period), priority);
}

void stopTimer(EventTarget* target, Application::tTimer* entry) {
    Application* app = Application::getInstance();
    if (app && entry && entry->target == target) app->removeTimer(entry);
}

void runTimerCatchUp() {
    Application* app = Application::getInstance();
    if (!app) return;
    GP::StopWatch& watch = tickStopWatch();
    watch.stop();
    const auto elapsed = static_cast<std::uint32_t>(GP::StopWatch::elapsedMs(watch.startValue(), watch.endValue()));
    if (elapsed > 2 * app->basePeriod) {
        app->onTimerTick();
        watch.start();
    }
}

}  // namespace QV::UIA
