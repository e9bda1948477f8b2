#pragma once
// Whole-file locks on an open C stream, against other handles and processes.
#include <cstdio>

namespace QV::GP {

bool lockFileWait(std::FILE* file);    // exclusive, waiting until granted
bool lockFileOrFail(std::FILE* file);  // exclusive, failing at once when another handle holds one
bool unlockFile(std::FILE* file);

}  // namespace QV::GP
