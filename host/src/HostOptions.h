#pragma once
// zt-kernel's command line: how many simulated Zentrels, their firmware release, their faults
// and the driver's debug level. A wrong option is named with its value and what it allows.
#include "Simulation.h"

#include <cstdint>
#include <string>

namespace host {

struct tHostOptions {
    Simulation::tOptions simulation;
    // The driver's failure reports reach the log from level 1 on; 0 silences them.
    std::uint32_t debugLevel = 1;
};

// False with error set to one line (without "zt-kernel: ") naming the option, its value and
// what is allowed.
bool parseHostOptions(int argc, const char* const* argv, tHostOptions& options, std::string& error);

}  // namespace host
