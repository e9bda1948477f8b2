#pragma once
// How the registry store tells what a user should know (a damaged file, a change it could not
// store, a hive it could not read): once per cause in a run, to the sink the program set, else
// to standard error.
#include <string>

namespace platform::DETAIL {

// The message is told as "registry: <message>" unless the same cause was told before.
void reportRegistryProblem(const std::string& cause, const std::string& message);

}  // namespace platform::DETAIL
