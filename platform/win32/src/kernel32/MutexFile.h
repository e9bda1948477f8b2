#pragma once
// The share of a named mutex that other processes see: a file of the runtime folder, one per
// name, opened by every process that holds the name open, and removed by the last one to close
// it. A byte derived from the name, locked shared by every such process, says the name exists
// (and, being the name's own, shows a file of that name that was removed while still open);
// byte 2 locked exclusively guards the state; byte 3 is locked exclusively by the process that
// owns the mutex, so that no damage to the state can make a second owner.
//
// The state says who holds the mutex and which waits stand in line for it, in the order they
// began; it is read and written through the descriptor alone, checked before use (a file cut
// short, zeroed or filled with garbage is a damage, which starts the state afresh and leaves the
// mutex abandoned to its next owner), never touched through a mapping. Each wait in line, and
// the holder, locks a byte of its own past kLineBytes for as long as it lasts. A release hands
// the mutex to the first wait in line, whichever its kind and process; a wait on all that cannot
// take it then passes it on to the next and keeps its place.
//
// A process with waits blocked here keeps one thread that sleeps on the byte of the wait just
// ahead of its first wait (the holder's for the first in line), so a release, or the end of that
// process, wakes the next waiter's process alone. With no holder it sleeps on a futex word of the
// state, which whoever takes a free mutex bumps. Another thread sleeps on a word that a process
// which starts a damaged state afresh bumps, so that every process that waits looks again. The
// guard is never waited for while the dispatcher lock is held: what cannot have it at once is done
// by the thread that waits for it, and opening or closing a name waits for it a short while only.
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
    // cannot be made (something not a file in its place is told), (OpenExisting) no process holds
    // it open, a file of that name removed while open is still held by another process, or
    // (ERROR_TIMEOUT) a process that does not answer holds the name's lock as it may be making or
    // letting go the name. A process that holds that lock longer than a short while is not waited
    // for: a name another process has open is opened without it.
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
    // Puts a wait in line: its ticket (the line shows to other processes once the state can be
    // had).
    Ticket enter(eWait kind);
    // Whether the wait of that ticket can take the mutex now: it is free, or handed to it. When
    // not, this process's watcher sleeps until that may change and then wakes the waits.
    bool availableTo(Ticket ticket);
    enum class eLocked { Locked, Abandoned, Busy, Later, Failed };
    // The wait of that ticket (0: a wait that took no place in line) takes the mutex; its
    // ticket, in ticket, is now the owner's. Abandoned: its last owner ended holding it. Busy:
    // another wait has it. Later: the state cannot be had now; the waits are woken once it can.
    // Failed: its place in line could not be made (the Win32 error is set).
    eLocked take(Ticket& ticket);
    // The wait of that ticket ends without the mutex: it leaves the line, and what was handed to
    // it goes on to the next. True when that changed who holds it.
    bool leave(Ticket ticket);
    enum class eUnlock { Released, Abandoned };
    // The owner lets it go, to the first wait in line; the ticket ends. An abandoned mutex stays
    // so for its next owner.
    void unlock(Ticket owner, eUnlock how);
    // A wait on all gives back what it took: the mutex goes on to the next wait, as it was
    // found; the wait keeps its place.
    void giveBack(Ticket ticket, bool wasAbandoned);
    // A wait on all that cannot have its other objects now lets what was handed to it go on to
    // the next wait; it keeps its place.
    void decline(Ticket ticket);
    // The waits of every process in line.
    int waitsInLine();

    struct tOpenFile;

private:
    explicit MutexFile(std::shared_ptr<tOpenFile> file) : file_(std::move(file)) {}
    std::shared_ptr<tOpenFile> file_;
};

}  // namespace platform::win32
