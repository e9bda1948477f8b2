/*
 * Parses, checks and writes the bytes of a mutex's file without touching the file itself.
 * sizeToRead tells how far to read once the header is in, and readState turns those bytes into a
 * checked tState. ownLinesDamage then tries that state against this process's own waits, and
 * imageOf writes a state back in the layout readState reads. fileNameOf and fnv1a give each name
 * its file name.
 */
#include "kernel32/MutexFileFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::win32::DETAIL {
namespace {

// Longest escaped name kept whole; past it the escaped form is cut to this many bytes and a hash
// of the whole name is added, so long names sharing their first bytes still differ.
constexpr std::size_t kLongestPlainName = 200;

// A header of another form, or one telling of no lines or more than kMostLines, is not read
// further.
bool headerOfThisForm(const tHeader& h) { return h.layout == kLayout && h.lineCount != 0 && h.lineCount <= kMostLines; }

}  // namespace

// With 40-byte lines, a header telling of 16 lines gives 4096 + 640 = 4736; bytes shorter than a
// header give 0 rather than a guess.
std::size_t sizeToRead(const char* bytes, std::size_t size) {
    tHeader h;
    if (size < sizeof h) return 0;
    std::memcpy(&h, bytes, sizeof h);
    return headerOfThisForm(h) ? kLinesAt + h.lineCount * sizeof(tLine) : 0;
}

const char* readState(const char* bytes, std::size_t size, tState& state) {
    // Room for one line is the least a file of this form has, since a header with lineCount 0 is
    // refused below anyway.
    if (size < kLinesAt + sizeof(tLine)) return "it was cut short";
    tHeader& h = state.h;
    std::memcpy(&h, bytes, sizeof h);
    std::memcpy(&state.resets, bytes + kResetsAt, sizeof state.resets);
    if (!headerOfThisForm(h)) return "its header was overwritten";
    const std::size_t linesSize = h.lineCount * sizeof(tLine);
    if (kLinesAt + linesSize > size) return "it was cut short";
    state.lines.resize(h.lineCount);
    std::memcpy(state.lines.data(), bytes + kLinesAt, linesSize);
    // The counters start at 1, so a zeroed header fails here; holderTook and abandoned may only be
    // 0 or 1.
    if (h.nextPlace == 0 || h.nextByte == 0 || h.nextByte >= kMostByteSerials || h.holderTook > 1 || h.abandoned > 1)
        return "its header was overwritten";
    std::vector<std::uint64_t> ids, lineBytes;
    bool holderFound = false;
    for (const tLine& line : state.lines) {
        // Free room (id 0) is not checked at all.
        if (!line.id) continue;
        if (line.id == kUnknownHolder || line.kind > 1 || line.place == 0 || line.place >= h.nextPlace ||
            line.byte == 0 || line.byte >= h.nextByte)
            return "a line of it was overwritten";
        ids.push_back(line.id);
        lineBytes.push_back(line.byte);
        holderFound = holderFound || line.id == h.holder;
    }
    // Sorted copies show any id or byte shared by two lines in use, while the lines themselves
    // keep their order.
    for (auto* values : {&ids, &lineBytes}) {
        std::sort(values->begin(), values->end());
        if (std::adjacent_find(values->begin(), values->end()) != values->end()) return "a line of it was overwritten";
    }
    // A holder of 0 (free) or kUnknownHolder needs no line; any other must be the id of a line in
    // use.
    if (h.holder && h.holder != kUnknownHolder && !holderFound) return "its holder was overwritten";
    return nullptr;
}

const char* ownLinesDamage(const std::vector<tLine>& lines, std::uint64_t openId,
                           const std::function<bool(std::uint64_t id, tMineView&)>& mineOf) {
    for (const tLine& line : lines) {
        if (!line.id) continue;
        tMineView mine{};
        const bool ours = line.openId == openId;
        // Sound when the id is a wait of this process and the line names this open, its byte and
        // its kind, or when the line is ours neither by id nor by open. An id of ours under
        // another open, or our open under an id we do not know, is damage.
        const bool sound = mineOf(line.id, mine) ? ours && line.byte == mine.byte && line.kind == mine.kind : !ours;
        if (!sound) return "a line of it was overwritten";
    }
    return nullptr;
}

void imageOf(const tState& state, std::vector<char>& image) {
    image.resize(kLinesAt + state.lines.size() * sizeof(tLine));
    // Only the header's page is zeroed, because every byte of the lines is then copied over; the
    // result reads back through readState as the same state.
    std::memset(image.data(), 0, kLinesAt);
    std::memcpy(image.data(), &state.h, sizeof state.h);
    std::memcpy(image.data() + kResetsAt, &state.resets, sizeof state.resets);
    std::memcpy(image.data() + kLinesAt, state.lines.data(), state.lines.size() * sizeof(tLine));
}

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::string fileNameOf(const std::string& utf8) {
    std::string plain;
    for (unsigned char c : utf8) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        char escaped[4];
        // Each byte outside the safe set becomes a percent sign and two upper-case hex digits, so
        // "a b" becomes "mutex-a%20b".
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        plain += safe ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    if (plain.size() <= kLongestPlainName) return "mutex-" + plain;
    char tail[24];
    // The hash is of the unescaped UTF-8 name, written as a dash and 16 hex digits.
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(fnv1a(utf8)));
    return "mutex-" + plain.substr(0, kLongestPlainName) + tail;
}

}  // namespace platform::win32::DETAIL
