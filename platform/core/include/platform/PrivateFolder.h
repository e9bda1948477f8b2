#pragma once
// The folders of a platform root hold what is this user's alone (the registry, the sockets and
// locks of the running programs, the logs). One that another user owns or can write to could
// hold files put there to be read as ours, or links to make us write elsewhere: it is not used.
#include <string>

namespace platform {

// Whether the folder at path can be trusted: a folder (not a link to one), owned by this
// process's effective user, and writable by nobody else. False, with "<path>: <why>" in error,
// when it is not; an error of the system (the folder missing, say) is "<path>: <its text>".
bool checkPrivateFolder(const std::string& path, std::string& error);

// Makes path a folder only this user can use, as openPrivateFolder (RootFolder.h) does with
// eMake::Create: the root's parents up to `/` must pass too. False, with the reason in error,
// when one does not pass.
bool makePrivateFolder(const std::string& path, std::string& error);

}  // namespace platform
