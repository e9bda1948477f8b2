#include "SchedulingClass.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>

namespace platform::DETAIL {
namespace {

// Above the threads of ordinary real-time programs' helpers, below the system's own (interrupt
// threads and watchdogs run at 50 and 99).
constexpr int kRealTimePriority = 40;

std::string refusal(int error) {
    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    std::string why = "SCHED_FIFO refused (" + std::string(std::strerror(error)) + "; RLIMIT_RTPRIO ";
    why += limit.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit.rlim_cur);
    return why + ", and CAP_SYS_NICE is needed above it)";
}

}  // namespace

std::string enterSchedulingClass(pthread_t thread, eTimingClass wanted) {
    sched_param param{};
    if (wanted == eTimingClass::Normal) {
        const int error = pthread_setschedparam(thread, SCHED_OTHER, &param);
        return error ? "SCHED_OTHER refused (" + std::string(std::strerror(error)) + ")" : std::string();
    }
    // Without the capability a process may rise only as far as its RLIMIT_RTPRIO.
    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    param.sched_priority = kRealTimePriority;
    int error = pthread_setschedparam(thread, SCHED_FIFO, &param);
    if (error == EPERM && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0) {
        param.sched_priority = int(std::min<rlim_t>(limit.rlim_cur, kRealTimePriority));
        error = pthread_setschedparam(thread, SCHED_FIFO, &param);
    }
    return error ? refusal(error) : std::string();
}

}  // namespace platform::DETAIL
