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

}  // namespace platform::kernel::DETAIL
