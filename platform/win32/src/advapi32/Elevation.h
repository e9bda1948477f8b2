#pragma once
// Whether the process runs with an elevated token: a test setting, off by default. It governs
// GetTokenInformation (TokenElevation) and write access to the per-machine registry hive.
namespace platform::win32 {

bool processIsElevated();

}  // namespace platform::win32
