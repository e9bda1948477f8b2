#pragma once
// The share of a named mutex that other processes see: a file of the runtime folder, one per
// name. Byte 0 locked exclusively is the mutex owned; byte 1 locked shared by every process that
// holds the name open says it exists; byte 2 serialises a look at byte 1 with taking it. The
// file's first byte tells a lock left by an owner that ended without releasing it. The locks
// belong to the open file, so a process that ends for any reason lets them go.
#include <windef.h>

#include "platform/Clock.h"

#include <memory>
#include <string>

namespace platform::win32 {

class MutexFile {
public:
    enum class eOpen { Create, OpenExisting };
    // The file of name, with the name's existence taken. existed tells whether another process
    // held it open. Null, with a Win32 error, when it cannot be made or (OpenExisting) no
    // process holds it open.
    static std::unique_ptr<MutexFile> open(const std::u16string& name, eOpen how, bool& existed, DWORD& error);
    ~MutexFile();
    MutexFile(const MutexFile&) = delete;
    MutexFile& operator=(const MutexFile&) = delete;

    enum class eLocked { Locked, Abandoned, TimedOut, Failed };
    // Takes the ownership lock within timeout (kForever: blocks until it is free).
    eLocked lock(Ticks timeout);
    enum class eUnlock { Released, Abandoned };
    // Lets the ownership lock go; an abandoned one stays marked for the next owner.
    void unlock(eUnlock how);

private:
    explicit MutexFile(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace platform::win32
