// The checks of a named mutex's file over its bytes alone: what they take as sound reads back the
// same, and each kind of damage is named for what it is.
#include "MutexFileFormatCheck.h"
#include "kernel32/MutexFileFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using namespace platform::win32::DETAIL;

// A sound file: a holder that took it and one wait behind it.
tState soundState() {
    tState state;
    state.h.layout = kLayout;
    state.h.nextPlace = 3;
    state.h.nextByte = 3;
    state.h.lineCount = kFirstLines;
    state.h.holder = 11;
    state.h.holderTook = 1;
    state.lines.assign(kFirstLines, tLine{});
    state.lines[0] = {11, 1, 1, 77, 0, 0};
    state.lines[5] = {12, 2, 2, 78, 1, 0};
    return state;
}

const char* damageOf(const std::vector<char>& bytes) {
    tState read;
    return readState(bytes.data(), bytes.size(), read);
}

}  // namespace

TEST(MutexFileFormatTest, EachDamageIsNamedAndASoundStateReadsBackTheSame) {
    struct tCase {
        const char* what;
        std::function<void(tState&)> change;
        std::size_t cutBy;  // bytes cut off its end
        const char* named;  // null: sound
    };
    const std::vector<tCase> cases{
        {"sound", [](tState&) {}, 0, nullptr},
        {"one byte short of its lines", [](tState&) {}, 1, "it was cut short"},
        {"its header page alone", [](tState&) {}, kFirstLines * sizeof(tLine), "it was cut short"},
        {"of the earlier form", [](tState& s) { s.h.layout = kEarlierLayout; }, 0, "its header was overwritten"},
        {"no room for lines", [](tState& s) { s.h.lineCount = 0; }, 0, "its header was overwritten"},
        {"more lines than any file", [](tState& s) { s.h.lineCount = kMostLines + 1; }, 0, "its header was overwritten"},
        {"bytes past the lines' room", [](tState& s) { s.h.nextByte = kMostByteSerials; }, 0,
         "its header was overwritten"},
        {"a place not yet given", [](tState& s) { s.lines[5].place = 3; }, 0, "a line of it was overwritten"},
        {"a byte not yet given", [](tState& s) { s.lines[5].byte = 3; }, 0, "a line of it was overwritten"},
        {"two lines on one byte", [](tState& s) { s.lines[5].byte = 1; }, 0, "a line of it was overwritten"},
        {"two lines of one id", [](tState& s) { s.lines[5].id = 11; }, 0, "a line of it was overwritten"},
        {"a kind of wait that is none", [](tState& s) { s.lines[5].kind = 2; }, 0, "a line of it was overwritten"},
        {"a holder without a line", [](tState& s) { s.h.holder = 13; }, 0, "its holder was overwritten"},
    };
    for (const tCase& c : cases) {
        tState state = soundState();
        c.change(state);
        std::vector<char> bytes;
        imageOf(state, bytes);
        // imageOf writes the room the state has: the header's count is what the checks see.
        bytes.resize(kLinesAt + kFirstLines * sizeof(tLine) - c.cutBy);
        const char* named = damageOf(bytes);
        EXPECT_STREQ(named ? named : "sound", c.named ? c.named : "sound") << c.what;
        EXPECT_TRUE(platform::testing::mutexFileFormatHolds(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                             bytes.size()))
            << c.what;
    }
}

// A line of this process's own that names another byte or kind, or a line that names this process
// but none of its waits, is damage only this process can see.
TEST(MutexFileFormatTest, OwnLinesThatDoNotMatchThisProcesssWaitsAreDamage) {
    const tState state = soundState();
    struct tCase {
        const char* what;
        std::uint64_t openId;
        tMineView wait;  // of id 12 in that process; byte 0: none
        bool sound;
    };
    const std::vector<tCase> cases{
        {"its wait as it is", 78, {2, 1}, true},
        {"another process's", 79, {0, 0}, true},
        {"its wait under another byte", 78, {5, 1}, false},
        {"its wait of another kind", 78, {2, 0}, false},
        {"a line of it with no wait", 78, {0, 0}, false},
        {"its wait in another's line", 77, {2, 1}, false},
    };
    for (const tCase& c : cases) {
        auto mineOf = [&c](std::uint64_t id, tMineView& view) {
            if (id != 12 || !c.wait.byte) return false;
            view = c.wait;
            return true;
        };
        EXPECT_EQ(ownLinesDamage(state.lines, c.openId, mineOf) == nullptr, c.sound) << c.what;
    }
}

// The fuzz target's corpus, through the format's checks.
TEST(MutexFileFormatTest, AnyBytesReadAsTheFileKeepTheChecksSound) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MUTEX_FUZZ_DIR "/mutex-corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(platform::testing::mutexFileFormatHolds(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                             bytes.size()))
            << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}
