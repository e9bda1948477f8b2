#pragma once
// Starts a program tied to the thread that starts it: the system sends the program a signal of
// the starter's choosing when that thread ends, however it ends (a process killed outright runs no
// destructor and would otherwise leave what it started running). The one place where a program
// of this system asks for that signal.
//
// The signal follows the thread, not the process: start from a thread that lives as long as the
// program should (a program's main thread, a run's one thread), never from a helper thread that
// ends before. A starter that ends before the program is tied, the process or the thread alone,
// is seen in the new process, which then ends without starting the program.
//
// The program starts as from a shell: with no signal blocked and every signal at its default
// action, whatever the starter blocks or ignores, with the descriptors it is given at the numbers
// asked (in any order, two targets swapped included), and no other descriptor of the starter's
// marked close-on-exec.
#include <csignal>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace platform {

enum class eTiedGroup {
    Starters,  // the starter's process group and session (a terminal's Ctrl+C reaches it)
    Own,       // a process group of its own, in the starter's session
    Session,   // a session of its own, apart from the starter's terminal
};

struct tTiedStart {
    // The program first: a name without a slash is looked for in this process's PATH, as a shell
    // looks for it.
    std::vector<std::string> arguments;
    // "NAME=value" each, all of the program's environment.
    std::vector<std::string> environment;
    // The descriptors it gets: (its number, this process's descriptor).
    std::vector<std::pair<int, int>> descriptors;
    // The folder it starts in; empty: this process's.
    std::string folder;
    eTiedGroup group = eTiedGroup::Starters;
    // What the program gets when the starting thread ends; 0: nothing, for a program that ends by
    // other means and must not be ended first.
    int parentDeathSignal = SIGTERM;
};

// 0 with the program's process id in *pid, else the error number why it did not start (nothing
// runs then): EMFILE when this process's limit of open descriptors leaves no room to put the
// program's descriptors in place (see descriptorLimit).
int startTied(const tTiedStart& how, pid_t* pid);

// This process's limit of open descriptors (ulimit -n).
long descriptorLimit();

// Ties this process to its parent, the process `parent`, as if that had started it through
// startTied: the signal comes when the parent's starting thread ends. False when the parent has
// already ended (this process then belongs to another).
bool tieToParent(int signal, pid_t parent);

namespace DETAIL {

// In a new process, first: asks the system for the signal at the starter's end; false when the
// starting process or thread (0: any of it) ended before that, which the signal would then never
// tell.
bool tieToStarter(int signal, pid_t starterProcess, pid_t starterThread);

}  // namespace DETAIL

}  // namespace platform
