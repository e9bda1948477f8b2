#pragma once
// The byte-range locks and futex words a named mutex's file is shared through. Every lock here is
// an open file description's own (F_OFD_*), so that it goes with the open it was taken through,
// and with the process once that ends for any reason.
//
// The rules these keep:
// - a lock is asked for on one byte at a time, exactly as every process of this form takes it;
// - a wait for a lock is never made with the dispatcher lock held (the callers see to that);
// - a futex word is only ever read by the kernel: its page is mapped read-only, and a word cut off
//   by a file cut short makes the sleep fail rather than the process fault.
#include <chrono>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/testing/mutex.h"

namespace platform::win32::DETAIL {

using Deadline = std::chrono::steady_clock::time_point;

// Locks (type F_RDLCK/F_WRLCK) or lets go (F_UNLCK) one byte through command (F_OFD_SETLK, or
// F_OFD_SETLKW, which is asked again when a signal interrupts it, while keepWaiting says so).
bool lockByte(int fd, off_t byte, short type, int command, bool (*keepWaiting)(const void*) = nullptr,
              const void* context = nullptr);
void unlockByte(int fd, off_t byte);

// The guard of fd if it can be had within a moment: tried a few times, the processor given up in
// between. Another process holds it for a look at the state only, so a thread that would sleep
// on it mostly has it as soon, without sleeping and being woken.
bool tryGuardAMoment(int fd);

enum class eGuard { Had, NotAnswered, Failed };
// The guard of fd, tried again and again until the deadline. The guard is held for the moment of
// a look at the state, so a holder that keeps it until then does not answer.
eGuard lockGuardBy(int fd, Deadline deadline);

// True when another open file holds the byte locked: exclusively, or (shared too) in any way.
enum class eHeld { Exclusively, AtAll };
bool lockedElsewhere(int fd, off_t byte, eHeld how = eHeld::Exclusively);

// Whether a file other than the name's file and its folder (which the name is held on as well)
// has that byte locked: the kernel's list of locks tells it whatever became of the file's name,
// though a lock held all along may be missed in a list that changes as it is read.
bool lockedInAnotherFile(const struct stat& file, const struct stat& folder, off_t byte);

// False when the word cannot be reached (its file was cut short under the mapping).
bool futexWait(const void* word, std::uint32_t seen);
void futexWakeAll(const void* word);

// Where a test asked this process to stop itself, as a debugger or Ctrl+Z may stop it there.
void stopHereIfAsked(platform::testing::eMutexStop here);
void askToStopAt(platform::testing::eMutexStop here);

}  // namespace platform::win32::DETAIL
