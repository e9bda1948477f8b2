#pragma once
// Test controls of the shell stand-in: whether ShellExecuteW and ShellExecuteA open with the
// desktop's opener, as in a real run, or record what they were asked to do, and what they
// answer then.
#include <windef.h>

#include <deque>
#include <string>
#include <vector>

namespace platform::testing {

// What ShellExecute does with a document or a link: hands it to the desktop's opener (the
// default), or records the call and answers the test's result, starting nothing.
enum class eShellExecute { Opens, Records };
void setShellExecute(eShellExecute mode);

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
