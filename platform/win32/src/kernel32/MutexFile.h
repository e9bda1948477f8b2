#pragma once
// The share of a named mutex that other processes see: a file of the runtime folder, one per
// name. Byte 0 locked exclusively is the mutex owned; byte 1 locked shared by every process that
// holds the name open says it exists; byte 2 serialises a look at byte 1 with taking it. The
// file's first byte tells a lock left by an owner that ended without releasing it; the next
// owner, in whichever process, is told once. The locks belong to the open file, so a process
// that ends for any reason lets them go; they do not tell threads of one process apart.
#include <windef.h>

#include <memory>
#include <string>

namespace platform::win32 {

class MutexFile {
public:
    // CreateOwned: a new name is owned from the start, before any other process can open it.
    enum class eOpen { Create, CreateOwned, OpenExisting };
    // The file of name, with the name's existence taken. existed tells whether another process
    // held it open (and so whether CreateOwned owns it). Null, with a Win32 error, when it
    // cannot be made or (OpenExisting) no process holds it open.
    static std::unique_ptr<MutexFile> open(const std::u16string& name, eOpen how, bool& existed, DWORD& error);
    ~MutexFile();
    MutexFile(const MutexFile&) = delete;
    MutexFile& operator=(const MutexFile&) = delete;

    enum class eLocked { Locked, Abandoned, Busy, Failed };
    // Takes the ownership lock if no other process holds it, without waiting. Failed sets the
    // Win32 error.
    eLocked tryLock();
    enum class eUnlock { Released, Abandoned };
    // Lets the ownership lock go; an abandoned one stays marked for the next owner.
    void unlock(eUnlock how);

private:
    explicit MutexFile(int fd) : fd_(fd) {}
    // The lock just taken: marks it owned, or tells that its last owner abandoned it.
    eLocked markOwned();
    int fd_;
};

}  // namespace platform::win32
