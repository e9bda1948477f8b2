#pragma once
// What a program was started with: each argument of its command line in turn, switches without
// their '-' or '/'. A program derives from it to keep the switches it knows.
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::UIA {

// Bits of shellCommand.
enum class eShellCommand : std::uint32_t {
    None = 0,
    Register = 1,
    Unregister = 2,
    New = 4,
    Open = 8,
    Print = 16,
    PrintTo = 32,
};
constexpr std::uint32_t operator+(eShellCommand c) { return static_cast<std::uint32_t>(c); }

class CommandLineInfo {
public:
    virtual ~CommandLineInfo() = default;

    // Slot 0: one argument. False when a parameter is refused (after /register, /unregister, or
    // a fourth parameter of /pt).
    virtual bool parseParam(const GP::String& text, bool isSwitch, bool isLast);

    std::uint32_t shellCommand = +eShellCommand::New;
    std::uint32_t lastSwitch = 0;
    GP::String fileName;
    GP::String printerName;
    GP::String driverName;
    GP::String portName;
};

}  // namespace QV::UIA
