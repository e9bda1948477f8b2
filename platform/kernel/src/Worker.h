#pragma once
// Where the stand-in runs deferred work: deferred procedure calls at dispatch level on the
// clock, and passive-level work items on the system worker. In stepped mode both run as clock
// events on whichever thread waits or advances the clock; in a real run passive work has a
// thread of its own, so that it may wait while the clock's thread runs the DPCs it waits for.
#include "platform/Clock.h"

#include <functional>

namespace platform::kernel::DETAIL {

// Runs fn at dispatch level once the clock reaches due.
TimerId queueDpc(Ticks due, std::function<void()> fn);
// Runs fn at passive level as soon as the worker is free, in the order queued.
void queuePassive(std::function<void()> fn);

// While a driver is loaded on the real clock, the clock's thread that runs the DPCs (and with
// them the bus's frames and the completions of its transfers) runs in the real-time class, as a
// kernel runs its deferred calls above every user thread. Where the system does not allow it,
// the debug output says so once in the process and the driver runs at normal priority.
void raiseTimingClass();
void lowerTimingClass();

}  // namespace platform::kernel::DETAIL
