/*
 * Thin wrappers over open-file-description byte locks, /proc/locks and futex calls, which the name
 * and state code is built on. Each lock call covers one byte counted from the file start. The
 * guard is had by repeated non-blocking tries rather than a blocking wait. Futex waits count only
 * an unreachable word as failure. A process-wide stop point lets a test stop this process with
 * SIGSTOP at a chosen step.
 */
#include "kernel32/MutexFileLocks.h"

#include "kernel32/MutexFileFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace platform::win32::DETAIL {

bool lockByte(int fd, off_t byte, short type, int command, bool (*keepWaiting)(const void*), const void* context) {
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    int result;
    do result = ::fcntl(fd, command, &range);
    while (result != 0 && errno == EINTR && command == F_OFD_SETLKW && (!keepWaiting || keepWaiting(context)));
    return result == 0;
}

// The result is not looked at.
void unlockByte(int fd, off_t byte) { lockByte(fd, byte, F_UNLCK, F_OFD_SETLK); }

bool tryGuardAMoment(int fd) {
    constexpr int kTries = 16;
    for (int i = 0; i < kTries; ++i) {
        if (lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLK)) return true;
        // Any error other than the byte being held elsewhere ends the tries at once.
        if (errno != EAGAIN && errno != EACCES) return false;
        sched_yield();
    }
    return false;
}

eGuard lockGuardBy(int fd, Deadline deadline) {
    std::chrono::microseconds pause(20);
    for (;;) {
        if (lockByte(fd, kGuardByte, F_WRLCK, F_OFD_SETLK)) return eGuard::Had;
        if (errno != EAGAIN && errno != EACCES) return eGuard::Failed;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return eGuard::NotAnswered;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // The pause doubles from 20 µs up to 2 ms (20, 40, … 1280, then 2000), and no sleep runs
        // past the deadline, so the last try comes at about the deadline.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
    }
}

bool lockedElsewhere(int fd, off_t byte, eHeld how) {
    struct flock range{};
    // F_OFD_GETLK reports a lock of another open that would conflict. Asking as a reader finds
    // only write locks, and asking as a writer finds any lock. Locks of this same open never
    // conflict, and a failed query counts as not locked.
    range.l_type = how == eHeld::Exclusively ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

bool lockedInAnotherFile(const struct stat& file, const struct stat& folder, off_t byte) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    // No list to read counts as not found.
    if (!locks) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, locks)) {
        // Only a lock held (not one that waits) on that byte alone, as this form takes it.
        if (std::strstr(line, "->") || !std::strstr(line, "OFDLCK")) continue;
        const char* fields = std::strchr(line, ':');
        // Fields are sought from the first colon on. The first one that follows a space and parses
        // as device, inode, start and end decides the line; the break after it leaves later fields
        // of that line untried.
        for (const char* p = fields ? fields + 1 : line; *p && !found; ++p) {
            unsigned major = 0, minor = 0;
            unsigned long long ino = 0;
            long long start = 0;
            char end[24] = {};
            if (p[-1] != ' ' || std::sscanf(p, "%x:%x:%llu %lld %23s", &major, &minor, &ino, &start, end) != 5)
                continue;
            // Only a lock from byte to byte exactly counts, never one that runs to EOF or over a
            // wider range.
            const bool covers = start == byte && std::strcmp(end, "EOF") != 0 && std::atoll(end) == byte;
            auto is = [&](const struct stat& st) {
                return major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && ino == st.st_ino;
            };
            // Locks on the name's own file and on its folder belong to this name and are not
            // counted.
            found = covers && !is(file) && !is(folder);
            break;
        }
    }
    std::fclose(locks);
    return found;
}

bool futexWait(const void* word, std::uint32_t seen) {
    // True on a wake, on a word that already differs from seen, and on a signal; only EFAULT gives
    // false.
    return ::syscall(SYS_futex, static_cast<const std::uint32_t*>(word), FUTEX_WAIT, seen, nullptr, nullptr, 0) == 0 ||
           errno != EFAULT;
}

void futexWakeAll(const void* word) {
    ::syscall(SYS_futex, static_cast<const std::uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

namespace {

std::atomic<int>& stopPoint() {
    static std::atomic<int> point{0};
    return point;
}

}  // namespace

void stopHereIfAsked(platform::testing::eMutexStop here) {
    int asked = int(here);
    // The exchange clears the point as it matches, so only one call stops the process for each
    // askToStopAt.
    if (stopPoint().compare_exchange_strong(asked, 0)) ::raise(SIGSTOP);
}

void askToStopAt(platform::testing::eMutexStop here) { stopPoint() = int(here); }

}  // namespace platform::win32::DETAIL
