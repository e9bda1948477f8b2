#pragma once
// Moves a thread into the real-time scheduling class or back to the normal one.
#include "platform/Clock.h"

#include <pthread.h>

#include <string>

namespace platform::DETAIL {

// Answers an empty text when the thread runs in the class asked for now, else why the system
// refused it (the thread keeps the class it had).
std::string enterSchedulingClass(pthread_t thread, eTimingClass wanted);

}  // namespace platform::DETAIL
