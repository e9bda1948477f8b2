#pragma once
// What a desktop of this platform reads at login: a freedesktop autostart entry, in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart). The panel's entry starts the run of its
// own build (zt-run, which starts zt-kernel and the panel) on the display of the session that
// reads it, on the platform root the panel uses.
#include <string>
#include <vector>

namespace QV::autostart {

// The entry's file.
std::string entryPath();
// The run program of the panel's build: <build>/run/zt-run beside <build>/controlpanel.
std::string runProgram();
// The entry's text: starts the command given (the program first).
std::string entryText(const std::vector<std::string>& command);
// The command the entry starts: the run, on the platform root given.
std::vector<std::string> runCommand(const std::string& root);

bool exists();
// Writes the entry anew (made under a fresh name, then renamed over the old one); false with why
// in error (the entry's file is entryPath()).
bool write(const std::vector<std::string>& command, std::string& error);
// Removes it; an entry that is not there is no error.
bool remove(std::string& error);

}  // namespace QV::autostart
