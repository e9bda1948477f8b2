#pragma once
// For tests of the registry store only: a probe called at named points of a hive write, so a
// test can end a child process there ("temp-half-written": half of the new hive is in the
// temporary file; "temp-synced": the temporary file is complete and synced; "renamed": the
// new hive is in place). Null turns the probe off.
namespace platform {

using RegistryWriteProbe = void (*)(const char* point);
void setRegistryWriteProbe(RegistryWriteProbe probe);

}  // namespace platform
