#pragma once
// Test controls of the command line: what GetCommandLineW answers.
#include <string>

namespace platform::testing {

// GetCommandLineW answers this text from now on (pointers it handed out before go stale).
void setCommandLine(const std::u16string& commandLine);
// Back to the process's own command line.
void resetCommandLine();

}  // namespace platform::testing
