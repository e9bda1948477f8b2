#pragma once
// Test controls of MiniDumpWriteDump: the calls it recorded and a switch that makes it fail.
#include <vector>

#include "windef.h"

namespace platform::testing {

struct MiniDumpCall {
    DWORD processId;
    DWORD dumpType;
    bool withException;
    DWORD threadId;
    std::vector<BOOL> callbackAnswers;  // what the callback answered for types 0 to 5
};

std::vector<MiniDumpCall> miniDumpCalls();
void clearMiniDumpCalls();
void setMiniDumpFails(bool fails);

}  // namespace platform::testing
