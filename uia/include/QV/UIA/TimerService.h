#pragma once
// The one thread timer with the application's base period (40 ms) that every periodic job of
// the user interface hangs on, and the catch-up that keeps it alive under a flood of posted
// private messages.
#include "QV/UIA/Application.h"

#include <windef.h>

#include <cstdint>

namespace QV::UIA {

struct tTimerEventData {
    Application::tTimer* entry = nullptr;
    std::uint32_t period = 0;  // ms
};

class TimerService {
public:
    explicit TimerService(Application& application) : application_(application) {}
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // SetTimer without a window, when no timer runs.
    void start();
    void stop();
    UINT_PTR timerId() const { return timerId_; }
    // Posts WM_COMMAND with the command to the main window's Win32 window, when there is one.
    void postCommand(std::uint32_t commandId);

    static void CALLBACK timerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

private:
    Application& application_;
    UINT_PTR timerId_ = 0;
};

// Rounds the period to the base period and registers an entry with the current application.
Application::tTimer* startTimer(EventTarget* target, std::int32_t period, std::int32_t priority);
// Only an entry of this target is removed.
void stopTimer(EventTarget* target, Application::tTimer* entry);
// A tick of the message loop's own once more than two base periods passed since the last.
void runTimerCatchUp();

}  // namespace QV::UIA
