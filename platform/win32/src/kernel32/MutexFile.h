#pragma once
// The share of a named mutex that other processes see: a file of the runtime folder, one per
// name, mapped into every process that holds the name open. Byte 1 locked shared by every such
// process says the name exists; byte 2 locked exclusively guards the mapped state, which says
// who holds the mutex and which waits stand in line for it, in the order they began.
//
// Each wait in line, and the holder, has a ticket: the byte of that number past kTicketBytes is
// locked exclusively by the waiting process for as long as the ticket lasts. A release hands the
// mutex to the first wait in line that takes the mutex alone, whichever its process; a wait on
// all waits for the mutex to be free. A process with waits blocked here keeps one thread that
// sleeps on the holder's ticket byte (or, with no holder in another process, on a futex word the
// state bumps when its holder changes), so a release or the end of the holder's process, which
// lets its locks go, wakes it, and nothing else does. A holder whose process ended leaves the
// mutex abandoned to whoever takes it next, in whichever process.
#include <windef.h>

#include <cstdint>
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

    // A wait's place in line, and then the owner's hold; 0 is none.
    using Ticket = std::uint64_t;
    // The ticket of the mutex made owned by open().
    Ticket createdOwned() const;

    // Every call below is made with the dispatcher lock held.
    enum class eWait { Alone, All };
    // Puts a wait in line: its ticket, or 0 with the Win32 error set.
    Ticket enter(eWait kind);
    // Whether the wait of that ticket can take the mutex now: it is free, or handed to it. When
    // not, this process's watcher sleeps until that may change and then wakes the waits.
    bool availableTo(Ticket ticket);
    enum class eLocked { Locked, Abandoned, Busy };
    // The wait of that ticket (0: a wait that took no place in line) takes the mutex; its
    // ticket, in ticket, is now the owner's. Abandoned: its last owner ended holding it.
    eLocked take(Ticket& ticket);
    // The wait of that ticket ends without the mutex: it leaves the line, and what was handed to
    // it goes on to the next. True when that changed who holds it.
    bool leave(Ticket ticket);
    enum class eUnlock { Released, Abandoned };
    // The owner lets it go, to the first wait in line; the ticket ends. An abandoned mutex stays
    // so for its next owner.
    void unlock(Ticket owner, eUnlock how);
    // A wait on all gives back what it took: the mutex is free again as it was found, the wait
    // keeps its place.
    void giveBack(Ticket ticket, bool wasAbandoned);
    // The waits of every process in line.
    int waitsInLine();

private:
    struct tOpenFile;
    explicit MutexFile(std::shared_ptr<tOpenFile> file) : file_(std::move(file)) {}
    std::shared_ptr<tOpenFile> file_;
};

}  // namespace platform::win32
