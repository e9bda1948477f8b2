#pragma once
// Execution levels per thread and the checks of the stand-in's verifier.
#include "ntddk.h"

#include <string>

namespace platform::kernel::DETAIL {

[[noreturn]] void verifierFault(const std::string& message);
// Fails unless the calling thread runs at passive level.
void requirePassive(const char* api);

// Runs a scope at dispatch level (a DPC, a completion routine, a held spin lock).
class DispatchScope {
public:
    DispatchScope();
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    KIRQL previous_;
};

// Runs a scope at passive level (a work item or a Plug and Play callback).
class PassiveScope {
public:
    PassiveScope();
    ~PassiveScope();
    PassiveScope(const PassiveScope&) = delete;
    PassiveScope& operator=(const PassiveScope&) = delete;

private:
    KIRQL previous_;
};

}  // namespace platform::kernel::DETAIL
