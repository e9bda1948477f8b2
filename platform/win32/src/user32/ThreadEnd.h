#pragma once
// The end of a thread as the window manager sees it, for the thread starter of kernel32.

namespace platform::user32 {

// The calling thread ends: its windows go without a message (no code of the thread can run any
// more), and what other threads sent to it fails. Runs again harmlessly.
void endThread();

}  // namespace platform::user32
