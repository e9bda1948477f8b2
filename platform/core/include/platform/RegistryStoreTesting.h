#pragma once
// For tests and benchmarks of the registry store only.
#include "platform/RegistryStore.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// A probe called at named points of a write, so a test can end a child process there. Appending
// a change to the log: "log-half-written" (half of its record is written), "log-synced" (the
// record is complete and synced). Writing the new hive image that a log starts after (folding
// the log into it, or a hive's first log): "temp-half-written" (half of the image is in the
// temporary file), "temp-synced" (the temporary file is complete and synced), "renamed" (the new
// image is in place, its log not yet). Null turns the probe off.
using RegistryWriteProbe = void (*)(const char* point);
void setRegistryWriteProbe(RegistryWriteProbe probe);

// Folds the change log into the hive image once its records take more than `bytes` (1: after
// every change); 0 restores the store's own bound.
void setRegistryLogLimit(std::size_t bytes);

// While not 0, every file the store opens for writing and every write fails with this error (as
// on a read-only or a full file system); 0 ends it.
void setRegistryWriteFailure(int error);

// A store of its own over the hives under `root`, as another process would open them.
std::unique_ptr<RegistryStore> openRegistryStore(const std::string& root);

}  // namespace platform
