#include "Verifier.h"

#include "platform/kernel/testing.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::kernel {
namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& handler() {
    static std::function<void(const std::string&)> h;
    return h;
}
}  // namespace

namespace DETAIL {

void verifierFault(const std::string& message) {
    std::function<void(const std::string&)> h;
    {
        std::lock_guard<std::mutex> g(handlerMutex());
        h = handler();
    }
    if (h) h(message);
    std::fprintf(stderr, "kernel verifier: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

void requirePassive(const char* api) {
    if (currentIrql != PASSIVE_LEVEL)
        verifierFault(std::string(api) + " called at IRQL " + std::to_string(currentIrql) +
                      "; it may only be called at passive level");
}

DispatchScope::DispatchScope() : previous_(currentIrql) { currentIrql = DISPATCH_LEVEL; }
DispatchScope::~DispatchScope() { currentIrql = previous_; }
PassiveScope::PassiveScope() : previous_(currentIrql) { currentIrql = PASSIVE_LEVEL; }
PassiveScope::~PassiveScope() { currentIrql = previous_; }

}  // namespace DETAIL

void testing::setVerifierHandler(std::function<void(const std::string& message)> h) {
    std::lock_guard<std::mutex> g(handlerMutex());
    handler() = std::move(h);
}

}  // namespace platform::kernel

KIRQL KeGetCurrentIrql() { return platform::kernel::currentIrql; }

// A thread's identity is the address of a byte of its own.
PKTHREAD KeGetCurrentThread() {
    thread_local char self;
    return reinterpret_cast<PKTHREAD>(&self);
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    using namespace platform::kernel;
    if (newIrql < currentIrql) DETAIL::verifierFault("KeRaiseIrql to a lower IRQL");
    *oldIrql = currentIrql;
    currentIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
    using namespace platform::kernel;
    if (newIrql > currentIrql) DETAIL::verifierFault("KeLowerIrql to a higher IRQL");
    currentIrql = newIrql;
}
