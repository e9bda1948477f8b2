#pragma once
// How zt-kernel's end is told. Its stop signals are taken with their sender, so that the log says
// what stopped it; and while it serves it keeps a note in its lock file, which a clean stop clears:
// a note the next start finds is that of a host killed outright or crashed, which could tell
// nothing itself.
#include <functional>
#include <string>

namespace host {

// Takes SIGINT, SIGTERM and SIGHUP from now on: each makes the read end of the stop pipe (whose
// write end is given) readable, with what sent it.
void catchStopSignals(int stopPipeWriteEnd);

// Once the stop pipe is readable: " by SIGTERM from process 4242 (kill)", " by SIGINT" where the
// system names no sender; empty when no signal stopped the host.
std::string stopCause(int stopPipeReadEnd);

class ServingNote {
public:
    // lockFd: the host's lock file, held. Tells through `tell` (one line, ended) a note found
    // there, and notes this host's own.
    ServingNote(int lockFd, const std::function<void(const std::string&)>& tell);
    // The host stops in order: the note goes.
    ~ServingNote();
    ServingNote(const ServingNote&) = delete;
    ServingNote& operator=(const ServingNote&) = delete;

private:
    int lockFd_;
};

}  // namespace host
