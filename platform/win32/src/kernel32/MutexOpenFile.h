#pragma once
// One open of a named mutex's file in this process: the guard, this process's lines in the state,
// and the threads that watch for it (see MutexFile.h for what other processes see). Its members
// are kept by subject: the guard and the state in MutexOpenFile.cpp, the watchers in
// MutexWatchers.cpp, the name taken and let go in MutexName.cpp.
//
// The rules it keeps:
// - everything but the descriptors' own locks is changed with the dispatcher lock held; the file's
//   state only by the thread that claimed the guard (claimed), between begin() and releaseGuard();
// - the guard is never waited for while the dispatcher lock is held: a call that cannot have it at
//   once leaves what it asked in pending, and the guard's thread does it once the guard is had;
// - a line shows in the file only once its process holds the line's byte, and the byte of a line
//   that ends is let go only after the guard, so that the wait it wakes finds the state written;
// - the owner's byte (kOwnerByte) says who owns the mutex, whatever the state says;
// - the threads hold a reference to the open, so it outlives the MutexFile until they end.
#include "kernel32/MutexFile.h"
#include "kernel32/MutexFileFormat.h"
#include "kernel32/MutexFileLocks.h"
#include "platform/Dispatcher.h"
#include "platform/RootFolder.h"

#include <windef.h>
#include <winerror.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <pthread.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform::win32 {

struct MutexFile::tOpenFile : std::enable_shared_from_this<tOpenFile> {
    int fd = -1;
    // The watcher sleeps through a descriptor of its own: a lock it asks for through fd on a byte
    // that this process holds (the owner's, which a thread of it may take meanwhile) would be
    // this process's lock changed, and let go with it.
    int sleepFd = -1;
    // The name is held on the folder as well, through an open of the folder of its own, so that a
    // process that holds it through a file of the name that was removed still shows.
    int folderFd = -1;
    Folder folder;
    std::string fileName;
    std::string name;  // for reports
    off_t nameByte = 0;
    struct stat identity {};
    const void* futexWord = nullptr;  // in a mapping of the header's page, only for the kernel
    const void* resetsWord = nullptr;
    void* mapped = nullptr;
    std::uint32_t resetsKnown = 0;  // the word of fresh starts as this process last looked
    bool resetsBumped = false;
    std::uint64_t looks = 0;  // this process's looks at the state
    std::condition_variable looked;
    const std::uint64_t openId;
    std::uint64_t nextId;

    // This process's lines, by ticket.
    struct tMine {
        eWait kind = eWait::Alone;
        std::uint64_t byte = 0;  // 0 until the line shows in the file
        bool holding = false;
        bool failed = false;  // no room could be made for it
        DWORD error = ERROR_SUCCESS;
    };
    std::map<Ticket, tMine> mine;
    // What this process changed while another held the guard, done in order once it is had.
    struct tPending {
        enum eOp { Enter, Leave, Unlock, GiveBack, Decline } op;
        Ticket ticket;
        bool abandoned;
    };
    std::vector<tPending> pending;
    bool claimed = false;  // a thread of this process holds the guard or waits for it
    bool closeWithGuard = false;  // closed while the guard did not answer: closed when it is let go
    bool guardWanted = false;
    bool guardWaiter = false;  // the thread that waits for the guard when asked runs
    bool deferred = false;     // a wait could not look at the state: wake the waits once it can
    std::condition_variable guardAsked;
    bool closed = false;
    std::uint64_t localChanges = 0;  // bumped at each change this process makes to its lines
    std::condition_variable guardFree;

    // The watchers (MutexWatchers.cpp).
    bool watching = false;
    bool watchingResets = false;
    // A wait of this process found the mutex not free for it: a watcher that rests because the
    // mutex was free for a wait here when it looked looks again (another process may have taken
    // it since, its file being damaged or started afresh meanwhile).
    bool lookAsked = false;
    // The watcher asleep on a byte cannot look again before that byte goes: when this process
    // finds its lines lost and stands them in line again, somewhere else, another watcher takes
    // over, of a new generation, and the one asleep is woken and ends.
    bool watcherOnByte = false;
    std::atomic<std::uint64_t> watcherGeneration{0};  // read by a watcher as its lock wait is cut
    struct tByteSleeper {
        pthread_t thread;
        std::uint64_t generation;
    };
    std::vector<tByteSleeper> byteSleepers;  // the watchers asleep on a byte, or about to be
    off_t sleepingOnByte = 0;  // the byte of the watcher of this generation, while watcherOnByte
    std::atomic<std::uint64_t> watcherMoves{0};  // bumped to have it look again from where it is
    std::condition_variable sleeperWoke;
    bool sleepingOnFutex = false;
    std::condition_variable wanted;  // the watcher parks here

    // The state, as read under the guard.
    DETAIL::tState state;
    DETAIL::tHeader& h = state.h;
    std::vector<DETAIL::tLine>& lines = state.lines;
    std::uint32_t& resets = state.resets;  // as last read or to be written
    std::vector<char> image;  // the file's bytes as last read or written
    bool dirty = false;
    bool bumped = false;
    bool handedOn = false;
    // Bytes of lines that ended under the guard, let go once it is: the wait behind, which wakes
    // as its byte goes, then finds the state written and the guard free rather than sleeping on
    // the guard again.
    std::vector<off_t> bytesToLetGo;

    tOpenFile();
    ~tOpenFile();
    tOpenFile(const tOpenFile&) = delete;
    tOpenFile& operator=(const tOpenFile&) = delete;

    // --- the guard (MutexOpenFile.cpp) ---
    bool tryGuard();
    void waitForGuard(Dispatcher::Lock& lock);
    bool waitForGuardUntil(Dispatcher::Lock& lock, DETAIL::Deadline deadline);
    void releaseGuard();
    void letEverythingGo();
    void wantGuard();

    // --- the state (MutexOpenFile.cpp) ---
    void begin();
    const char* load();
    bool linesLost() const;
    void reset(const char* damage);
    void fresh();
    void store();
    DETAIL::tLine* find(Ticket ticket);
    bool ours(const DETAIL::tLine& line) const { return line.openId == openId; }
    bool alive(const DETAIL::tLine& line) const;
    bool holdsOwnerByte() const;
    void changed() {
        dirty = true;
        bumped = true;
    }
    std::uint64_t newByte();
    bool addLine(Ticket ticket, tMine& m);
    void removeLine(Ticket ticket);
    void reconcile();
    void settle();
    void handOn(std::uint64_t pastPlace);
    void sweep();
    void newByteFor(Ticket ticket);
    void end(Ticket ticket);
    void apply(const tPending& p);
    void request(const tPending& p);
    bool takeableHere() const;
    bool waitingHere() const;

    // --- the watchers (MutexWatchers.cpp) ---
    struct tSleep {
        enum { Park, Byte, Futex } on = Park;
        off_t byte = 0;
        std::uint32_t seen = 0;
    };
    tSleep sleepFor();
    tSleep sleepWhileHeld();
    static void watch(std::shared_ptr<tOpenFile> file, std::uint64_t generation);
    void watchAgain();
    static void watchResets(std::shared_ptr<tOpenFile> file);
    void watchFromNowOn();
    void watchFor(const tSleep& target);
    void nextWatcherGeneration();
    void endOldWatchers(bool current = false);
    bool sleepsAheadOfFirstWait() const;
    void awaitOldWatchers(Dispatcher::Lock& lock);

    // --- the name (MutexName.cpp) ---
    enum class eJoin { Joined, Again, Refused };
    std::string path() const { return folder->pathOf(fileName); }
    bool holdName();
    void letNameBytesGo();
    bool heldThroughAnotherFile() const;
    bool listedInAnotherFile() const;
    eJoin refuse(DWORD why, const std::string& report, DWORD& error);
    eJoin refuseEarlierForm(DWORD& error);
    bool mapFutexWord();
    eJoin joinWithGuard(eOpen how, bool& existed, DWORD& error);
    eJoin joinWithoutGuard(eOpen how, bool& existed, DWORD& error);
    bool stillNamed() const;
    void letNameGo();
};

namespace DETAIL {

// A random word, for the ids of opens and lines and the start of a fresh state's bytes.
std::uint64_t randomWord();

}  // namespace DETAIL

}  // namespace platform::win32
