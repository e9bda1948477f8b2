#pragma once
// Test controls of the shell stand-in: what ShellExecuteW and ShellExecuteA were asked to do,
// and what they answer, while the clock is stepped (a real run opens with the desktop's opener).
#include <windef.h>

#include <deque>
#include <string>
#include <vector>

namespace platform::testing {

struct tShellCall {
    std::u16string verb;  // empty for none
    std::u16string file;
    std::u16string parameters;
    std::u16string directory;
    int show;
};
std::vector<tShellCall> shellCalls();
void clearShellCalls();
// The results of the next calls, in order (a value above 32 is success); afterwards 42.
void answerShellExecute(std::vector<INT_PTR> results);
// The task bar that SHAppBarMessage(ABM_GETTASKBARPOS) reports; without one the call fails.
void setTaskbar(const RECT* rect);

}  // namespace platform::testing
