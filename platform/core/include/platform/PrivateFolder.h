#pragma once
// The folders of a platform root hold what is this user's alone (the registry, the sockets and
// locks of the running programs, the logs). One that another user owns or can write to could
// hold files put there to be read as ours, or links to make us write elsewhere: it is not used.
// The rule is written once, in openPrivateFolder (RootFolder.h), which this makes with.
#include <string>

namespace platform {

// Makes path a folder only this user can use, as openPrivateFolder (RootFolder.h) does with
// eMake::Create: the root's parents up to `/` must pass too. False, with the reason in error,
// when one does not pass.
bool makePrivateFolder(const std::string& path, std::string& error);

}  // namespace platform
