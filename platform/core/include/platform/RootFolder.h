#pragma once
// The platform root as a process holds it: the folders above it checked once, walked from `/` as
// the path is written (each belongs to this user or to root, and no one else can write to it
// unless it is sticky, so no one else can rename or replace what lies below; a link counts only
// where it lies in such a folder, and what it leads to is walked the same way), then the root and
// the folders kept in it opened once and held by descriptor. What lies under the root is reached relative to those
// descriptors, never by walking its path again, and a file there is never opened through a link
// nor blocks in its open.
#include <memory>
#include <string>
#include <utility>

#include <sys/types.h>

namespace platform {

enum class eMake { Existing, Create };

// A folder held open. It stays this folder whatever is renamed around it.
class HeldFolder {
public:
    HeldFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int fd() const { return fd_; }
    // The path it had when it was opened, for messages.
    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return path_ + "/" + name; }
    // The name in this folder as an address that bind() and connect() take and that no rename
    // of a folder on the way can redirect: through this process's descriptor of the folder.
    std::string addressOf(const std::string& name) const;
    // Opens name in this folder (flags as open() takes them; O_CLOEXEC always): never through
    // a link, and never blocking on what is not a regular file (a FIFO, a device), which is
    // refused. The descriptor, or -1 with "<path>: <why>" in error and errno set.
    int openFile(const std::string& name, int flags, mode_t mode, std::string& error) const;
    // Makes a file for writing in this folder under a fresh random name beside name
    // (".<name>.<16 hex digits>"), exclusively and 0600, whatever the umask: what lies at name
    // stays until replace(). The descriptor, with the name taken in made; -1 with error set.
    int createBeside(const std::string& name, std::string& made, std::string& error) const;
    // Renames made over name: whatever lay there, a link included, is replaced, never written
    // through. False, with error set (made is then removed).
    bool replace(const std::string& made, const std::string& name, std::string& error) const;

private:
    int fd_;
    std::string path_;
};

using Folder = std::shared_ptr<const HeldFolder>;

// The folder at path, checked as the platform root's folders are: a folder (not a link to one)
// of this user's that nobody else can write to; one below the root that others can read is set
// to 0700 by its descriptor. Under the platform root it is opened from the root's descriptor,
// which this process opened once after checking the root's parents; outside it, path alone is
// checked. With eMake::Create, missing folders on the way are made 0700. Null, with
// "<folder>: <why>" in error, when a folder on the way does not pass (errno ENOENT when one is
// missing and not made).
Folder openPrivateFolder(const std::string& path, eMake make, std::string& error);

// Whether the folder at path under the platform root passes as openPrivateFolder checks it,
// without making it nor holding it open beyond the call (the folders above it are held).
bool checkFolderUnderRoot(const std::string& path, std::string& error);

// Whether path is the platform root or lies under it (compared as written, made absolute).
bool liesUnderRoot(const std::string& path);

// Checks the platform root and its parents up to `/` (the root need not exist yet: those of its
// parents that do are checked) and holds the root open for the process. False, with
// "<folder>: <why>" in error, when one does not pass.
bool checkRootAndParents(std::string& error);

}  // namespace platform
