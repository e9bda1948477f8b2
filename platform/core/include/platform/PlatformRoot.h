#pragma once
// The folder under which the stand-ins keep their state: the registry hives and the runtime
// folder of the device sockets. $ZT_PLATFORM_ROOT, else $XDG_STATE_HOME/zt-platform, else
// ~/.local/state/zt-platform. Read on every call, so tests can point it at a fresh folder.
#include "platform/RootFolder.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <shared_mutex>
#include <string>

namespace platform {

std::string platformRoot();
// The variables that name the root are read by threads of the process (a client that connects
// again) while a test may point them at a fresh root: those reads and such changes take this lock,
// as the environment itself is not safe to change while another thread reads it.
std::shared_mutex& rootVariablesLock();
// Sets ZT_PLATFORM_ROOT (null: unsets it) under that lock.
void setRootVariable(const char* value);

// The user's home: $HOME, else the home folder the password database gives this user.
std::string homeFolder();

// At a program's start, before anything is made under the root: a relative $ZT_PLATFORM_ROOT
// is made absolute once (for this process and those it starts), the root's parents must pass
// checkRootAndParents, and the root and the folders the programs keep in it (registry/, run/,
// run/mutex/, log/), those that exist, must pass checkFolderUnderRoot (RootFolder.h: the one
// rule every program and the run use; a file of this user's in a folder's place is left to what
// uses the folder). False, with "<folder>: <why>" in error, when one does not.
// A root longer than kLongestRoot bytes is refused too ("<root>: a platform root may be at most ...").
bool checkPlatformRoot(std::string& error);
// The longest root taken: the system's limit on a path, less room for what lies below the root
// (a named mutex's file, a hive's temporary file).
constexpr std::size_t kLongestRoot = PATH_MAX - 512;

// How far a log under the root may grow, and how much of it is held while the disk refuses it.
struct tLogBounds {
    std::uint64_t rotateAt = 16u << 20;     // bytes; the file then becomes <name>.1
    std::size_t keptUnwritten = 64u << 10;  // bytes of lines held for a later write; more are counted
};

// Opens log/<name> under the platform root for appending, private to this user: the folders it
// makes are 0700 (a log folder found looser is set to 0700), the file is 0600. Null, with the
// reason in error, when it cannot be opened so. The file keeps to bounds: past rotateAt (also
// when found so) it becomes <name>.1, replacing the one before; a line that comes many times in a
// row, but for its time stamp and numbers, is written a few times and then counted ("lines like
// the one before came N more times, from <first> to <last>"); lines the disk refuses are written once it takes them again,
// and those past keptUnwritten are counted in a line that says so; a line cut short by a full
// disk is ended before the next one.
std::FILE* openPrivateLog(const std::string& name, std::string& error, tLogBounds bounds = {});
// The same in a log folder the caller already holds (opened as openPrivateFolder opens it).
std::FILE* openPrivateLog(const Folder& folder, const std::string& name, std::string& error, tLogBounds bounds = {});

}  // namespace platform
