#pragma once
// The bytes of a named mutex's file, and the checks that decide whether they can be trusted. Pure
// functions over bytes: nothing here opens, reads, locks or sleeps, so that any content the file
// may hold (cut short, zeroed, overwritten by the user or by a process of another build) can be
// tried against them alone.
//
// The rules these keep:
// - the header's page comes first: the form (kLayout), a futex word, where the next line and byte
//   are to come from, who holds the mutex and whether its last owner abandoned it, how many lines
//   there is room for; and at kResetsAt, the word of fresh starts after damage;
// - the lines of the waits follow from kLinesAt, lineCount of them, a line in use having a nonzero
//   id, a place before nextPlace and a byte before nextByte (and below the name's bytes);
// - no two lines share an id or a byte, and a holder other than kUnknownHolder has a line;
// - anything else is damage, named by the text a check returns, and is never read further;
// - a state written by imageOf() reads back as the same state.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::win32::DETAIL {

// The existence lock of the form before this one, held too so that a process of an earlier build
// sees the name in use (and refuses this form) rather than starting it afresh.
constexpr off_t kEarlierExistsByte = 1;
constexpr off_t kGuardByte = 2;
constexpr off_t kOwnerByte = 3;
// The byte of a line of serial s is kLineBytes + s; the name's existence byte lies past them all.
constexpr off_t kLineBytes = off_t(1) << 20;
constexpr off_t kNameBytes = off_t(1) << 50;
constexpr std::uint64_t kNameByteRange = std::uint64_t(1) << 40;
// The serials of lines' bytes stay below the name's bytes; a fresh state's start below kByteSerials.
constexpr std::uint64_t kMostByteSerials = std::uint64_t(kNameBytes - kLineBytes);
constexpr std::uint64_t kByteSerials = std::uint64_t(1) << 48;
constexpr std::uint32_t kLayout = 0x5a544d03;
constexpr std::uint32_t kEarlierLayout = 0x5a544d02;
constexpr std::uint64_t kUnknownHolder = ~std::uint64_t(0);  // owned by a process the state lost
constexpr off_t kLinesAt = 4096;  // the header's page: the header, and the word of fresh starts
// A word of the header's page past the header, bumped whenever a process starts a damaged state
// afresh, on which each process that waits sleeps as well.
constexpr off_t kResetsAt = 64;
constexpr std::uint32_t kFirstLines = 16;
constexpr std::uint32_t kMostLines = 1u << 20;

struct tHeader {
    std::uint32_t layout;
    std::uint32_t changes;  // a futex word, bumped whenever a free mutex is taken or handed on
    std::uint64_t nextPlace;
    std::uint64_t nextByte;
    std::uint64_t holder;  // the holder's line, 0 when free, or kUnknownHolder
    std::uint32_t holderTook;  // the holder took it (else it was handed to a wait not yet back)
    std::uint32_t abandoned;   // its last owner ended holding it: the next taker is told
    std::uint32_t lineCount;   // the lines' room in the file
    std::uint32_t unused;
};

struct tLine {
    std::uint64_t id;     // 0: free room
    std::uint64_t place;  // the order in line
    std::uint64_t byte;   // the serial of the byte its process holds while the line lasts
    std::uint64_t openId;  // the open file (so the process) that waits
    std::uint32_t kind;    // MutexFile::eWait
    std::uint32_t unused;
};

struct tState {
    tHeader h{};
    std::uint32_t resets = 0;  // the word of fresh starts
    std::vector<tLine> lines;
};

// The bytes read in one go first: the header's page and the first room for lines, which the lines
// mostly fit.
constexpr std::size_t kFirstRead = kLinesAt + kFirstLines * sizeof(tLine);

// How many bytes the lines the header tells of take, file start to the lines' end; 0 when the
// header cannot tell (too short, or not of this form).
std::size_t sizeToRead(const char* bytes, std::size_t size);

// The state in the bytes of a file, checked; what is wrong with it, or null. On damage, state is
// not to be used.
const char* readState(const char* bytes, std::size_t size, tState& state);

// A state that readState() found sound, seen by the process whose open is openId: a line of a
// wait of its own that names another process, byte or kind, or one that names this process but
// none of its waits. mineOf tells the byte and kind of that process's wait of an id, false for
// none. Null when its lines are sound.
struct tMineView {
    std::uint64_t byte;
    std::uint32_t kind;
};
const char* ownLinesDamage(const std::vector<tLine>& lines, std::uint64_t openId,
                           const std::function<bool(std::uint64_t id, tMineView&)>& mineOf);

// The file's bytes for a state: the header's page (the rest of it zero) and its lines.
void imageOf(const tState& state, std::vector<char>& image);

// A file name for any mutex name: the UTF-8 bytes, those outside [A-Za-z0-9._-] as %XX, and a
// hash of the whole name in place of the end of a long one.
std::string fileNameOf(const std::string& utf8Name);
std::uint64_t fnv1a(const std::string& bytes);

}  // namespace platform::win32::DETAIL
