// The name of one open: its file found or made in the runtime folder, the name's byte taken on the
// file and on the folder, and both let go as the last handle closes or the process exits.
//
// The rules kept here:
// - a name's file is opened in a folder of this user's only, never through a link, and is made
//   new (O_EXCL), never taken over where it was being made; what is not a file in its place is
//   told once and left as it is;
// - the name is taken on its file, then on the folder (let go in the other order), so that a
//   process that holds it on the folder holds it on its file too; a file of the name removed while
//   another process has it open is refused rather than made a second mutex beside it;
// - a name that no process holds open is made afresh, whatever its last owner left;
// - opening waits for the guard a short while only: a name another process has open is joined
//   without it, and one that nobody else has open is refused while the guard does not answer;
// - the last process to let the name go removes its file; an opener that found it meanwhile finds
//   it no longer named and opens the name again.
#include "kernel32/MutexOpenFile.h"

#include "kernel32/MutexReports.h"
#include "platform/HostSocket.h"
#include "platform/Text.h"

#include <winbase.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::win32 {

using namespace DETAIL;

namespace {

constexpr int kOpenTries = 100;
// A process that holds the guard longer than this does not answer (it is stopped inside a call
// on the name, or held in a debugger): an open or a close of the name goes on without it, or
// fails, rather than wait as long as it stays so.
constexpr auto kAnswerWithin = std::chrono::milliseconds(250);

MutexReports& reports() { return mutexReports(); }

// Every file of a name is opened here, never through a link: a file made here is made new, never
// taken over where it was being made.
int openNameFile(const HeldFolder& folder, const std::string& name, bool create, std::string& reason) {
    const int fd = create ? folder.openFile(name, O_RDWR | O_CREAT | O_EXCL, 0600, reason) : -1;
    if (fd >= 0 || (create && errno != EEXIST)) return fd;
    return folder.openFile(name, O_RDWR, 0600, reason);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace


// The name taken: on its file, then on the folder (let go in the other order, so that a
// process that holds it on the folder holds it on its file too).
bool MutexFile::tOpenFile::holdName() {
    if (!lockByte(fd, nameByte, F_RDLCK, F_OFD_SETLK) || !lockByte(fd, kEarlierExistsByte, F_RDLCK, F_OFD_SETLK))
        return false;
    if (folderFd < 0) folderFd = ::openat(folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folderFd >= 0 && lockByte(folderFd, nameByte, F_RDLCK, F_OFD_SETLK);
}

void MutexFile::tOpenFile::letNameBytesGo() {
    if (folderFd >= 0) unlockByte(folderFd, nameByte);
    unlockByte(fd, nameByte);
    unlockByte(fd, kEarlierExistsByte);
}

// Whether a file of the name that was removed while open is still held by another process,
// when no other process holds this one: the folder shows it, and (for a process of an
// earlier build, or a folder made anew) so may the kernel's list of locks.
bool MutexFile::tOpenFile::heldThroughAnotherFile() const {
    return lockedElsewhere(folderFd, nameByte, eHeld::AtAll) || listedInAnotherFile();
}

bool MutexFile::tOpenFile::listedInAnotherFile() const {
    struct stat folderIdentity{};
    ::fstat(folder->fd(), &folderIdentity);
    return lockedInAnotherFile(identity, folderIdentity, nameByte);
}

// The name is not opened: the reason told (once) when there is one, the name's bytes let go.
MutexFile::tOpenFile::eJoin MutexFile::tOpenFile::refuse(DWORD why, const std::string& report, DWORD& error) {
    if (!report.empty()) reports().refused(path(), name + ": " + report);
    letNameBytesGo();
    error = why;
    return eJoin::Refused;
}

MutexFile::tOpenFile::eJoin MutexFile::tOpenFile::refuseEarlierForm(DWORD& error) {
    std::uint32_t layout = 0;
    if (::pread(fd, &layout, sizeof layout, 0) != ssize_t(sizeof layout) || layout != kEarlierLayout)
        return eJoin::Joined;
    return refuse(ERROR_ACCESS_DENIED,
                  "its file " + path() + " is held open by a process of an earlier build, in a form this one "
                                         "does not share",
                  error);
}

bool MutexFile::tOpenFile::mapFutexWord() {
    void* page = ::mmap(nullptr, kLinesAt, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) return false;
    mapped = page;
    futexWord = static_cast<const char*>(page) + offsetof(tHeader, changes);
    resetsWord = static_cast<const char*>(page) + kResetsAt;
    return true;
}

// With the guard, which this open holds alone: the name taken, made new when no other
// process has it open, and its state read.
MutexFile::tOpenFile::eJoin MutexFile::tOpenFile::joinWithGuard(eOpen how, bool& existed, DWORD& error) {
    if (!stillNamed()) return eJoin::Again;
    existed = lockedElsewhere(fd, nameByte, eHeld::AtAll) || lockedElsewhere(fd, kEarlierExistsByte, eHeld::AtAll);
    if (!existed && how == eOpen::OpenExisting) return refuse(ERROR_FILE_NOT_FOUND, "", error);
    if (!existed) stopHereIfAsked(platform::testing::eMutexStop::MakingAName);
    if (!holdName()) return refuse(ERROR_ACCESS_DENIED, "", error);
    if (!existed) {
        // A file of this name removed while processes still have it open is still that
        // mutex for them: a new one beside it would have a second owner.
        if (heldThroughAnotherFile()) {
            ::unlinkat(folder->fd(), fileName.c_str(), 0);
            return refuse(ERROR_ACCESS_DENIED,
                          "its file " + path() + " was removed while another process still has it open; the name "
                                                 "can be made again once that process closes it",
                          error);
        }
        // A name that no process holds open is a new mutex, whatever its last owner left.
        ::ftruncate(fd, 0);
        fresh();
    } else {
        if (refuseEarlierForm(error) == eJoin::Refused) return eJoin::Refused;
        if (const char* damage = load()) reset(damage);
        settle();
    }
    if (::posix_fallocate(fd, 0, kLinesAt + off_t(lines.size() * sizeof(tLine))) != 0)
        return refuse(ERROR_DISK_FULL, "", error);
    if (!mapFutexWord()) return refuse(ERROR_NOT_ENOUGH_MEMORY, "", error);
    // Nobody else has the name open while this one holds the guard: owned now, the new mutex is
    // owned before anyone can open it.
    if (!existed && how == eOpen::CreateOwned) {
        const Ticket ticket = nextId++;
        tMine& m = mine[ticket];
        m.holding = true;
        addLine(ticket, m);
        lockByte(fd, kOwnerByte, F_WRLCK, F_OFD_SETLK);
        h.holder = ticket;
        h.holderTook = 1;
    }
    store();
    unlockByte(fd, kGuardByte);
    return eJoin::Joined;
}

// The process that holds the guard does not answer. A name that another process has open
// is joined without it: taken first and looked for then, so that a process that lets it go
// meanwhile sees this one and keeps the file; the state is read at the first look, once the
// guard is had. A name that no other process has open may be being made or removed by the
// one that does not answer: it is not opened now.
MutexFile::tOpenFile::eJoin MutexFile::tOpenFile::joinWithoutGuard(eOpen how, bool& existed, DWORD& error) {
    if (!lockByte(fd, nameByte, F_RDLCK, F_OFD_SETLK) || !lockByte(fd, kEarlierExistsByte, F_RDLCK, F_OFD_SETLK))
        return refuse(ERROR_ACCESS_DENIED, "", error);
    existed = lockedElsewhere(fd, nameByte, eHeld::AtAll) || lockedElsewhere(fd, kEarlierExistsByte, eHeld::AtAll);
    if (!existed && how == eOpen::OpenExisting) return refuse(ERROR_FILE_NOT_FOUND, "", error);
    if (!existed)
        return refuse(ERROR_TIMEOUT,
                      "its file " + path() + " is held by a process that does not answer (stopped?) as it makes "
                                             "or removes the name; the name can be made once that process goes on",
                      error);
    if (!stillNamed()) return eJoin::Again;
    if (!holdName()) return refuse(ERROR_ACCESS_DENIED, "", error);
    if (listedInAnotherFile())
        return refuse(ERROR_ACCESS_DENIED,
                      "its file " + path() + " was removed while another process still has it open; the name can "
                                             "be made again once that process closes it",
                      error);
    if (refuseEarlierForm(error) == eJoin::Refused) return eJoin::Refused;
    if (!mapFutexWord()) return refuse(ERROR_NOT_ENOUGH_MEMORY, "", error);
    return eJoin::Joined;
}

// Whether the folder still names this file: a closer that removed it leaves an opener that
// found it to open the name again.
bool MutexFile::tOpenFile::stillNamed() const {
    struct stat named{};
    return ::fstatat(folder->fd(), fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, identity);
}

// With the guard: this process lets the name go, and removes its file when no other process
// holds it open. An opener that found the file meanwhile waits for the guard, finds it gone
// and opens the name again.
void MutexFile::tOpenFile::letNameGo() {
    letNameBytesGo();
    stopHereIfAsked(platform::testing::eMutexStop::LettingTheNameGo);
    const bool last =
        !lockedElsewhere(fd, nameByte, eHeld::AtAll) && !lockedElsewhere(fd, kEarlierExistsByte, eHeld::AtAll);
    if (last && stillNamed()) {
        ::unlinkat(folder->fd(), fileName.c_str(), 0);
        dirty = false;
    }
}

namespace {

// The names this process has open, so that a process that exits without closing them (as Win32
// closes every handle of a process that ends) leaves no file behind.
struct tOpenNames {
    std::mutex mutex;
    std::vector<std::weak_ptr<MutexFile::tOpenFile>> files;
};

tOpenNames& openNames() {
    static auto* names = new tOpenNames;  // never destroyed: used at exit
    return *names;
}

// At exit, without waiting for a guard that another process holds: a name whose file stays is
// made afresh by its next opener.
void letNamesGoAtExit() {
    tOpenNames& names = openNames();
    std::lock_guard<std::mutex> g(names.mutex);
    auto lock = Dispatcher::lock();
    for (const auto& weak : names.files) {
        const auto file = weak.lock();
        if (!file || file->closed || file->claimed || !lockByte(file->fd, kGuardByte, F_WRLCK, F_OFD_SETLK)) continue;
        file->letNameGo();
        unlockByte(file->fd, kGuardByte);
    }
}

void keepOpen(const std::shared_ptr<MutexFile::tOpenFile>& file) {
    tOpenNames& names = openNames();
    std::lock_guard<std::mutex> g(names.mutex);
    static const bool atExit = std::atexit(letNamesGoAtExit) == 0;
    (void)atExit;
    auto& files = names.files;
    files.erase(std::remove_if(files.begin(), files.end(), [](const auto& f) { return f.expired(); }), files.end());
    files.push_back(file);
}

}  // namespace

std::unique_ptr<MutexFile> MutexFile::open(const std::u16string& name, eOpen how, bool& existed, DWORD& error) {
    const std::string folderPath = wire::hostRuntimeFolder() + "/mutex";
    const bool create = how != eOpen::OpenExisting;
    const Deadline deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        // A name is opened in a folder of this user's only, so no other user can hold or take it;
        // a link put in place of its file is not followed. Opening a name makes no folder.
        std::string reason;
        Folder held = openPrivateFolder(folderPath, create ? eMake::Create : eMake::Existing, reason);
        if (!held) {
            const int err = errno;
            error = err == ENOENT || err == ENOTDIR ? mutexErrorOf(err) : ERROR_PATH_NOT_FOUND;
            // No folder yet is no name yet; anything else in the way is told.
            if (err != ENOENT) reports().refused(folderPath, platform::utf16ToUtf8(name) + ": " + reason);
            return nullptr;
        }
        auto file = std::make_shared<tOpenFile>();
        file->folder = held;
        file->name = platform::utf16ToUtf8(name);
        file->fileName = fileNameOf(file->name);
        // The name's byte is the same for every process of this root, whatever became of the
        // folder, and differs between roots that share names.
        const std::string path = held->pathOf(file->fileName);
        file->nameByte = kNameBytes + off_t(fnv1a(path) % kNameByteRange);
        file->fd = openNameFile(*held, file->fileName, create, reason);
        if (file->fd < 0) {
            const int err = errno;
            error = mutexErrorOf(err);
            // What is not a file where the name's file should be (a folder, a link, a FIFO) is
            // nobody's mutex, and may be someone's data: it is told and left as it is.
            if (err != ENOENT)
                reports().refused(path, file->name + ": " + reason + "; the name cannot be opened while that is there");
            return nullptr;
        }
        // Nobody else knows this open yet: the guard, once had, is this thread's alone.
        const eGuard guard = ::fstat(file->fd, &file->identity) == 0 ? lockGuardBy(file->fd, deadline) : eGuard::Failed;
        if (guard == eGuard::Failed) {
            error = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        const tOpenFile::eJoin joined =
            guard == eGuard::Had ? file->joinWithGuard(how, existed, error) : file->joinWithoutGuard(how, existed, error);
        if (joined == tOpenFile::eJoin::Again) continue;  // removed by the last to close it: open it again
        if (joined == tOpenFile::eJoin::Refused) return nullptr;
        reports().opened(path);
        keepOpen(file);
        return std::unique_ptr<MutexFile>(new MutexFile(std::move(file)));
    }
    error = ERROR_ACCESS_DENIED;
    return nullptr;
}


// A close waits for the guard a short while at most: a process that holds it longer does not
// answer, and whichever thread of this process has the guard next closes the name (which stays
// open until then, as it does for that process).
MutexFile::~MutexFile() {
    auto lock = Dispatcher::lock();
    file_->closeWithGuard = true;
    if (file_->waitForGuardUntil(lock, std::chrono::steady_clock::now() + kAnswerWithin))
        file_->releaseGuard();
    else
        file_->wantGuard();
}

}  // namespace platform::win32
