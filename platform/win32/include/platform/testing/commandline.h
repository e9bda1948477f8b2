#pragma once
// Test controls of the command line: what GetCommandLineW answers, and failing splits.
#include <string>

namespace platform::testing {

// GetCommandLineW answers this text from now on (pointers it handed out before go stale).
void setCommandLine(const std::u16string& commandLine);
// Back to the process's own command line.
void resetCommandLine();
// The next `count` CommandLineToArgvW calls fail (ERROR_NOT_ENOUGH_MEMORY); 0: none does.
void failCommandLineSplits(int count = 1);

}  // namespace platform::testing
