#include "RecordSeal.h"
#include "RegistryLogReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

using namespace platform::DETAIL;

namespace {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The fuzz corpus, and every input the fuzz target ever crashed on, replayed as it replays them.
TEST(RegistryLogTest, EveryFuzzInputReplaysSoundly) {
    int files = 0;
    for (const char* folder : {"corpus", "crashes"}) {
        std::filesystem::path dir = std::filesystem::path(REGISTRY_FUZZ_DIR) / folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            auto bytes = readBytes(entry.path());
            Hive hive;
            EXPECT_TRUE(replaysSoundly(bytes.data(), bytes.size(), hive));
            EXPECT_TRUE(readsImageSoundly(bytes.data(), bytes.size()));
            for (const auto& sealed : {sealedEarlierLog(bytes.data(), bytes.size()), sealedLog(bytes.data(), bytes.size())}) {
                Hive fromSealed;
                EXPECT_TRUE(replaysSoundly(sealed.data(), sealed.size(), fromSealed));
            }
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

namespace {

Hive replayed(const char* name, int version) {
    auto bytes = readBytes(std::filesystem::path(REGISTRY_FUZZ_DIR) / "corpus" / name);
    Hive hive;
    const auto header = readLogHeader(bytes.data(), bytes.size());
    EXPECT_TRUE(header && header->form.version == version);
    if (!header) return hive;
    const LogForm& form = header->form;
    replayChanges(bytes.data() + form.headerSize(), bytes.size() - form.headerSize(), form, 0, hive);
    return hive;
}

std::u16string valuesOf(const Hive& hive, const std::u16string& key) {
    std::u16string names;
    for (const auto& [upper, named] : hive.at(key).values) names += (names.empty() ? u"" : u" ") + named.name;
    return names;
}

}  // namespace

// In both forms: logs of the earlier form as they were written before, and of the current one.
TEST(RegistryLogTest, ReplayAppliesChangesInOrderAndStopsAtARecordCutShort) {
    // The key and its parents; the value set twice (keeping its first name) and then deleted.
    for (auto [name, version] : {std::pair{"create-set-delete", 1}, std::pair{"current-create-set-delete", 2}}) {
        SCOPED_TRACE(name);
        Hive written = replayed(name, version);
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(written.at(u"SOFTWARE\\QUORVANE\\PANEL").path, u"Software\\Quorvane\\Panel");
        EXPECT_TRUE(written.at(u"SOFTWARE\\QUORVANE\\PANEL").values.empty());
    }
    Hive torn = replayed("torn-tail", 1);
    ASSERT_EQ(torn.count(u"KEY"), 1u);
    EXPECT_TRUE(torn.at(u"KEY").values.empty());
    EXPECT_EQ(valuesOf(replayed("current-torn-tail", 2), u"SETTINGS"), u"Before Copy");
}

// A value holding a record of the log's own salt and an earlier number, its record's size
// damaged: the search passes over the copy to the next record.
TEST(RegistryLogTest, ACopiedRecordInsideAValueIsNotTakenForOne) {
    EXPECT_EQ(valuesOf(replayed("current-copy-in-value", 2), u"SETTINGS"), u"After Before Copy");
    EXPECT_EQ(valuesOf(replayed("current-copy-damaged", 2), u"SETTINGS"), u"After Before");
}

// The search of a damaged log reads seals through the index: they must be the seals of the
// records, wherever a piece starts and ends (across the index's marks too).
TEST(RegistryLogTest, TheIndexGivesTheSealOfEveryPiece) {
    std::vector<std::uint8_t> bytes(70);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 37 + 11);
    const SealIndex index(bytes.data(), bytes.size());
    for (std::uint64_t salt : {std::uint64_t(0), ~std::uint64_t(0), std::uint64_t(0x5eed)})
        for (std::size_t at = 0; at <= bytes.size(); ++at)
            for (std::size_t n = 0; at + n <= bytes.size(); ++n)
                ASSERT_EQ(index.sealOf(salt, at, n), sealOf(salt, bytes.data() + at, n)) << at << " " << n;
    // One byte changed, or another salt, changes the seal.
    auto changed = bytes;
    changed[33] ^= 0x80;
    EXPECT_NE(sealOf(1, changed.data(), changed.size()), sealOf(1, bytes.data(), bytes.size()));
    EXPECT_NE(sealOf(2, bytes.data(), bytes.size()), sealOf(1, bytes.data(), bytes.size()));
}

// Several values written as one record come back together, and a header with one damaged byte
// (its name, or one copy of its salt) still gives the log's salt, telling the damaged byte.
TEST(RegistryLogTest, AHeaderWithOneDamagedByteStillGivesItsSaltAndTellsWhere) {
    struct Case {
        const char* name;
        std::vector<std::size_t> damaged;
    };
    for (const Case& c : {Case{"current3-set-values", {}}, Case{"current3-salt-damaged", {10}}, Case{"current3-name-damaged", {3}}}) {
        SCOPED_TRACE(c.name);
        auto bytes = readBytes(std::filesystem::path(REGISTRY_FUZZ_DIR) / "corpus" / c.name);
        const auto header = readLogHeader(bytes.data(), bytes.size());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->form.version, 3);
        EXPECT_EQ(header->form.salt, 0x1234567890abcdefu);
        EXPECT_EQ(header->damaged, c.damaged);
        Hive hive;
        const LogReplay replay = replayChanges(bytes.data() + 32, bytes.size() - 32, header->form, 0, hive);
        EXPECT_EQ(replay.applied, 2u);
        EXPECT_TRUE(replay.damaged.empty());
        EXPECT_EQ(valuesOf(hive, u"DEVICE"), u"Name Rate Size");
    }
}

namespace {

RegistryChange setting(const std::u16string& name) {
    return RegistryChange{RegistryChange::Kind::SetValue, u"Settings", name, {1, {'o', 'n'}}, {}};
}

// Three records of each form, without the log's header.
std::vector<std::uint8_t> threeRecords(const LogForm& form) {
    std::vector<std::uint8_t> records;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        auto record = encodeChange(setting(std::u16string(1, char16_t(u'a' + i - 1))), form.salt, i);
        if (form.version == 1) {
            // size, FNV-1a over size and body, body: the record of the current form without its
            // number and seal
            std::vector<std::uint8_t> body(record.begin() + 8, record.end() - 8);
            ByteWriter earlier;
            earlier.u32(std::uint32_t(body.size()));
            earlier.u32(fnv1a(body.data(), body.size(), fnv1a(earlier.bytes.data(), 4)));
            earlier.raw(body);
            record = earlier.bytes;
        }
        records.insert(records.end(), record.begin(), record.end());
    }
    return records;
}

}  // namespace

// What follows the last whole record is a write cut short only when it can begin the next one;
// a size damaged to reach past the end, or bytes that cannot begin a record, are damage.
TEST(RegistryLogTest, OnlyTheStartOfTheNextRecordCutShortAtTheEndIsATornAppend) {
    struct Case {
        const char* name;
        int version;
        std::size_t cut;      // bytes taken off the end
        std::size_t at;       // then a byte of the last record changed (SIZE_MAX: none)
        std::uint8_t mask;
        bool torn;            // else damage after two records
    };
    const Case cases[] = {
        {"the last byte cut", 3, 1, SIZE_MAX, 0, true},
        {"the seal cut", 3, 8, SIZE_MAX, 0, true},
        {"the body cut", 3, 20, SIZE_MAX, 0, true},
        {"the size made to reach past the end", 3, 0, 1, 0x01, false},
        {"the size made to reach far past the end", 3, 0, 3, 0x80, false},
        {"cut, its number damaged", 3, 5, 4, 0x02, false},
        {"cut, a length of its body damaged", 3, 20, 13, 0x40, false},
        {"cut, the part of its seal there damaged", 3, 3, 50, 0x01, false},
        {"an earlier log, the body cut", 1, 5, SIZE_MAX, 0, true},
        {"an earlier log, the size made to reach past the end", 1, 0, 1, 0x01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogForm form{c.version, c.version == 1 ? 0 : 0x5eed5eedull};
        auto bytes = threeRecords(form);
        const std::size_t last = bytes.size() / 3 * 2;
        if (c.at != SIZE_MAX) bytes[last + c.at] ^= c.mask;
        bytes.resize(bytes.size() - c.cut);
        Hive hive;
        const LogReplay replay = replayChanges(bytes.data(), bytes.size(), form, 0, hive);
        EXPECT_EQ(replay.applied, 2u);
        EXPECT_EQ(replay.end, last);
        EXPECT_EQ(replay.damaged, c.torn ? std::vector<std::size_t>{} : std::vector<std::size_t>{last});
    }
    // Part of a size, or zeros a crash left unwritten, can begin any record.
    for (const std::vector<std::uint8_t>& after : {std::vector<std::uint8_t>{0x40, 0}, std::vector<std::uint8_t>(40, 0)}) {
        const LogForm form{3, 0x5eed5eedull};
        auto bytes = threeRecords(form);
        bytes.insert(bytes.end(), after.begin(), after.end());
        Hive hive;
        EXPECT_TRUE(replayChanges(bytes.data(), bytes.size(), form, 0, hive).damaged.empty());
    }
}
