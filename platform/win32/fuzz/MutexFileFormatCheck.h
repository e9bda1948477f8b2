#pragma once
// What must hold for any bytes read as a named mutex's file, shared by the fuzz target and the
// test that replays its corpus: the checks end without reading past the bytes; a state they find
// sound has every line within its bounds, no two lines sharing an id or a byte, and a holder with
// a line; the bytes written for it read back as the same state; and its own lines, seen by the
// process they name, are its own.
#include "kernel32/MutexFileFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace platform::testing {

inline bool mutexFileFormatHolds(const std::uint8_t* data, std::size_t size) {
    using namespace platform::win32::DETAIL;
    // A copy of exactly these bytes, so that a read past them shows under a sanitizer.
    const std::vector<char> bytes(data, data + size);
    tState state;
    const std::size_t wanted = sizeToRead(bytes.data(), bytes.size());
    if (readState(bytes.data(), bytes.size(), state)) return true;
    if (wanted == 0 || wanted > size || state.lines.size() != state.h.lineCount) return false;
    const tHeader& h = state.h;
    std::set<std::uint64_t> ids, lineBytes;
    bool holderFound = h.holder == 0 || h.holder == kUnknownHolder;
    for (const tLine& line : state.lines) {
        if (!line.id) continue;
        if (line.place == 0 || line.place >= h.nextPlace || line.byte == 0 || line.byte >= h.nextByte ||
            kLineBytes + off_t(line.byte) >= kNameBytes || line.kind > 1)
            return false;
        if (!ids.insert(line.id).second || !lineBytes.insert(line.byte).second) return false;
        holderFound = holderFound || line.id == h.holder;
    }
    if (!holderFound) return false;
    std::vector<char> image;
    imageOf(state, image);
    tState again;
    if (readState(image.data(), image.size(), again) || std::memcmp(&again.h, &h, sizeof h) != 0 ||
        again.resets != state.resets || again.lines.size() != state.lines.size() ||
        std::memcmp(again.lines.data(), state.lines.data(), state.lines.size() * sizeof(tLine)) != 0)
        return false;
    // The process of the first line in use, knowing its own waits as the file tells them.
    const auto first = std::find_if(state.lines.begin(), state.lines.end(), [](const tLine& l) { return l.id != 0; });
    if (first == state.lines.end()) return true;
    const std::uint64_t openId = first->openId;
    auto mineOf = [&state, openId](std::uint64_t id, tMineView& view) {
        for (const tLine& line : state.lines)
            if (line.id == id && line.openId == openId) {
                view = {line.byte, line.kind};
                return true;
            }
        return false;
    };
    return ownLinesDamage(state.lines, openId, mineOf) == nullptr;
}

}  // namespace platform::testing
