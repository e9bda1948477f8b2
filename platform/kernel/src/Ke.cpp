// The kernel's services: events and waits, the performance counter, the timer resolution,
// strings and debug print.
#include "Process.h"
#include "Verifier.h"

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Waitable.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/testing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

using platform::Dispatcher;
using platform::Ticks;
using namespace platform::kernel;

namespace {

std::mutex& debugMutex() {
    static std::mutex m;
    return m;
}
std::string& debugLog() {
    // Collects the debug output for the testing functions while no sink is set; guarded by
    // debugMutex.
    static std::string log;
    return log;
}
// Where a host sends the driver's debug output instead of keeping it for tests.
std::function<void(const std::string&)>& debugSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

constexpr ULONG kDefaultResolution = 156250;
constexpr ULONG kMinimumResolution = 5000;

// current combines the fields. forced wins, then requested, raised to kMinimumResolution if below
// it, else kDefaultResolution. For example, requested 1000 gives 5000, and both fields 0 give
// 156250.
struct TimerResolution {
    std::mutex mutex;
    ULONG requested = 0;  // 0: this driver asks for nothing
    ULONG forced = 0;
    // Sees each ExSetTimerResolution call before the request is recorded.
    std::function<void(ULONG, bool)> probe;

    ULONG current() const {
        if (forced) return forced;
        if (requested) return requested < kMinimumResolution ? kMinimumResolution : requested;
        return kDefaultResolution;
    }
};

TimerResolution& timerResolution() {
    static TimerResolution r;
    return r;
}

// A wait with a time-out other than zero may only happen at passive level.
void checkWaitLevel(const char* api, PLARGE_INTEGER timeout) {
    // A null time-out waits forever, so it too needs passive level; only an explicit zero is
    // allowed above it.
    if (!timeout || timeout->QuadPart != 0) DETAIL::requirePassive(api);
}

// Null means forever. Zero or a negative value is a relative interval whose negation is the tick
// count, so -500 gives 500. A positive value is an absolute clock time, turned into the ticks left
// and clamped at 0 once it has passed.
Ticks relativeTimeout(PLARGE_INTEGER timeout) {
    if (!timeout) return platform::kForever;
    if (timeout->QuadPart <= 0) return -timeout->QuadPart;
    const Ticks left = timeout->QuadPart - platform::Clock::now();
    return left > 0 ? left : 0;
}

}  // namespace

void KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    // Under the dispatcher lock so a waiter checking SignalState never reads a half-set header.
    auto lock = Dispatcher::lock();
    event->Header = {};
    event->Header.Type = static_cast<UCHAR>(type);
    event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
    // An event backed by a user event is forwarded, and the return is then the user call's result
    // as 1 or 0, not the previous kernel state.
    if (auto* user = DETAIL::userEventOf(event)) return user->set() ? 1 : 0;
    auto lock = Dispatcher::lock();
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    // Wakes all waits so each rechecks its condition; a synchronization event is taken by only one
    // of them.
    Dispatcher::notifyAll();
    return previous;
}

LONG KeResetEvent(PRKEVENT event) {
    if (auto* user = DETAIL::userEventOf(event)) return user->reset() ? 1 : 0;
    auto lock = Dispatcher::lock();
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    // No notify is needed: no wait here is waiting for a cleared state.
    return previous;
}

void KeClearEvent(PRKEVENT event) { KeResetEvent(event); }

LONG KeReadStateEvent(PRKEVENT event) {
    if (auto* user = DETAIL::userEventOf(event)) return user->isSet() ? 1 : 0;
    auto lock = Dispatcher::lock();
    return event->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
    checkWaitLevel("KeWaitForSingleObject", timeout);
    auto* event = static_cast<PRKEVENT>(object);
    if (DETAIL::userEventOf(event)) DETAIL::verifierFault("KeWaitForSingleObject on a user event is not emulated");
    auto lock = Dispatcher::lock();
    // KeSetEvent satisfies the blocked waits before it returns: a synchronisation event goes to
    // the earliest wait, so a second set or a reset that follows cannot take it back.
    Dispatcher::TakingWait wait(lock, [event] {
        if (event->Header.SignalState == 0) return false;
        if (event->Header.Type == SynchronizationEvent) event->Header.SignalState = 0;
        return true;
    });
    // STATUS_TIMEOUT when the interval ends unsignalled; a zero time-out makes the wait a single
    // check.
    return wait.wait(lock, relativeTimeout(timeout)) ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    DETAIL::requirePassive("KeDelayExecutionThread");
    auto lock = Dispatcher::lock();
    // The condition is never true, so the thread always sleeps the whole interval.
    Dispatcher::waitUntil(lock, [] { return false; }, relativeTimeout(interval));
    return STATUS_SUCCESS;
}

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
    // Counter and system time both read Clock::now, so the counter's frequency is kTicksPerSecond.
    if (frequency) frequency->QuadPart = platform::kTicksPerSecond;
    LARGE_INTEGER now;
    now.QuadPart = platform::Clock::now();
    return now;
}

void KeQuerySystemTime(PLARGE_INTEGER currentTime) { currentTime->QuadPart = platform::Clock::now(); }

ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution) {
    DETAIL::requirePassive("ExSetTimerResolution");
    TimerResolution& r = timerResolution();
    std::function<void(ULONG, bool)> probe;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        probe = r.probe;
    }
    // Copied under the mutex and called outside it, so the probe may call testing functions that
    // take the same mutex.
    if (probe) probe(desiredTime, setResolution != FALSE);
    std::lock_guard<std::mutex> g(r.mutex);
    // FALSE withdraws the request. The value returned is the resolution now in effect, which may
    // differ from desiredTime.
    r.requested = setResolution ? desiredTime : 0;
    return r.current();
}

ULONG DbgPrintEx(ULONG, ULONG, PCSTR format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first call only measures, and it reads a copy because a va_list can be read only once. A
    // negative n, a format error, leaves the text empty.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // Size n + 1 lets the terminator land in the std::string's own terminating slot.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    // With this variable set, the text also goes to stderr, whether or not a sink is set.
    if (std::getenv("ZT_KERNEL_DEBUG_PRINT")) std::fputs(text.c_str(), stderr);
    std::lock_guard<std::mutex> g(debugMutex());
    // A sink takes the place of the log, so debugOutput sees nothing while a sink is set.
    if (debugSink())
        debugSink()(text);
    else
        debugLog() += text;
    return STATUS_SUCCESS;
}

void DbgBreakPoint() { DETAIL::verifierFault("DbgBreakPoint: the driver broke into the debugger"); }

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    std::size_t n = 0;
    // Length counts bytes up to the terminator. For example, "ab" gives Length 4 and MaximumLength
    // 6, and a null source gives an empty string with MaximumLength 0.
    if (source)
        while (source[n]) ++n;
    destination->Buffer = const_cast<PWSTR>(source);
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + sizeof(WCHAR)) : 0;
}

// The system code page of the stand-in is Latin-1: one byte per character, '?' for the rest.
NTSTATUS RtlUnicodeToMultiByteSize(PULONG bytes, PCWSTR, ULONG unicodeBytes) {
    *bytes = unicodeBytes / sizeof(WCHAR);
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeToMultiByteN(PCHAR out, ULONG maxBytes, PULONG written, PCWSTR in, ULONG unicodeBytes) {
    // Caps at maxBytes characters and writes no terminator. For example, 10 input bytes (5
    // characters) with maxBytes 3 write 3.
    ULONG n = unicodeBytes / sizeof(WCHAR);
    if (n > maxBytes) n = maxBytes;
    for (ULONG i = 0; i < n; ++i) out[i] = in[i] < 0x100 ? static_cast<CHAR>(in[i]) : '?';
    if (written) *written = n;
    return STATUS_SUCCESS;
}

SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    // Returns how many leading bytes match: length when all do, 0 when the first differs.
    SIZE_T i = 0;
    while (i < length && x[i] == y[i]) ++i;
    return i;
}

void platform::kernel::Kernel::setDebugOutput(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> g(debugMutex());
    // An empty function brings back keeping the output in the log.
    debugSink() = std::move(sink);
}

namespace platform::kernel::testing {

std::string debugOutput() {
    std::lock_guard<std::mutex> g(debugMutex());
    return debugLog();
}

void clearDebugOutput() {
    std::lock_guard<std::mutex> g(debugMutex());
    debugLog().clear();
}

void forceGrantedTimerResolution(std::uint32_t resolution) {
    TimerResolution& r = timerResolution();
    std::lock_guard<std::mutex> g(r.mutex);
    // A nonzero value overrides current; 0 brings back the computed value.
    r.forced = resolution;
}

void setTimerResolutionProbe(std::function<void(std::uint32_t, bool)> probe) {
    TimerResolution& r = timerResolution();
    std::lock_guard<std::mutex> g(r.mutex);
    r.probe = std::move(probe);
}

std::uint32_t currentTimerResolution() {
    TimerResolution& r = timerResolution();
    std::lock_guard<std::mutex> g(r.mutex);
    return r.current();
}

}  // namespace platform::kernel::testing
