/*
 * Tests the file-free helpers of the container format: parsing a TOC header, laying out the parts
 * of a TOC block, sizing items, searching the id map, fixed-width UTF-16 name fields and part file
 * names. Headers come from the ContainerBuilder support code, and most tests walk a table of
 * cases.
 */
#include "QV/GP/FileContainerFormat.h"

#include "support/ContainerBuilder.h"

#include <gtest/gtest.h>

using namespace QV::GP;
namespace FCF = QV::GP::FileContainerFormat;

TEST(FileContainerFormatTest, TocHeadersAreValidOnlyWithPatternMarkerAndAZeroHighVersion) {
    // A valid header with version 1, two entries, an id map and 100 data bytes, which the parse
    // must return unchanged.
    containertest::Bytes header = containertest::tocHeader(1, 2, true, 100);
    FCF::tTocHeader parsed;
    ASSERT_TRUE(FCF::readTocHeader(header.data(), parsed));
    EXPECT_EQ(parsed.version, 1u);
    EXPECT_EQ(parsed.count, 2u);
    EXPECT_TRUE(parsed.hasIdMap);
    EXPECT_EQ(parsed.dataLength, 100u);
    struct Case {
        std::size_t at;
        std::uint8_t value;
    } broken[] = {{4, 1}, {7, 0x80}, {8, 0}, {15, 0x70}, {32, '?'}, {47, '?'}};
    for (const Case& c : broken) {
        containertest::Bytes bad = header;
        bad[c.at] = c.value;
        EXPECT_FALSE(FCF::readTocHeader(bad.data(), parsed)) << c.at;
    }
}

TEST(FileContainerFormatTest, Geometry) {
    struct Case {
        std::uint64_t start;
        std::uint32_t version, count;
        bool idMap;
        std::uint64_t dataLength;
        std::uint64_t idMapAt, firstEntry, closing, data, next;
    } cases[] = {
        {256, 1, 2, true, 100, 896, 912, 2192, 2832, 2932},
        {0, 0, 1, false, 40, 160, 160, 320, 480, 520},
        {0, 7, 0, true, 0, 160, 160, 160, 320, 320},  // an empty map takes no bytes
    };
    // Worked through the first case: the header fills one record (640 bytes at version 1), so the
    // map starts at 256+640=896. Two 8-byte pairs put the first entry at 912, and two 640-byte
    // entries end at 2192, where the closing record starts. Data follows at 2832, and the next
    // header at 2832+100=2932.
    for (const Case& c : cases) {
        FCF::tTocHeader header{c.version, c.count, c.idMap, c.dataLength};
        FCF::tTocGeometry g;
        ASSERT_TRUE(FCF::tocGeometry(c.start, FCF::recordSize(c.version), header, g));
        EXPECT_EQ(g.idMap, c.idMapAt);
        EXPECT_EQ(g.firstEntry, c.firstEntry);
        EXPECT_EQ(g.closingRecord, c.closing);
        EXPECT_EQ(g.dataArea, c.data);
        EXPECT_EQ(g.nextHeader, c.next);
    }
    // A data length that would carry the next header past the largest position (or around to
    // an earlier one) is refused.
    FCF::tTocHeader huge{0, 1, false, 0xFFFFFFFFFFFFFF00ull};
    FCF::tTocGeometry g;
    EXPECT_FALSE(FCF::tocGeometry(0, 160, huge, g));
    // With one entry and no map, the data area starts at 480. This length therefore puts the next
    // header exactly at 0x7FFFFFFFFFFFFFFF, the largest position: accepted from start 0, refused
    // from start 1.
    huge.dataLength = 0x7FFFFFFFFFFFFFFFull - 480;
    EXPECT_TRUE(FCF::tocGeometry(0, 160, huge, g));
    EXPECT_FALSE(FCF::tocGeometry(1, 160, huge, g));
}

TEST(FileContainerFormatTest, ItemLengths) {
    struct Case {
        std::uint64_t offset, following, dataLength;
        bool ok;
        std::uint64_t length;
    } cases[] = {
        {0, 0, 40, true, 40},     // the last item runs to the end of the data area
        {10, 25, 40, true, 15},   // up to the next record's offset
        {30, 10, 40, false, 0},   // the next record lies before: refused, not a huge length
        {50, 0, 40, false, 0},    // beyond the data area
        {40, 0, 40, true, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t length = 0;
        EXPECT_EQ(FCF::itemLength(c.offset, c.following, c.dataLength, length), c.ok);
        if (c.ok) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(FileContainerFormatTest, IdMapSearch) {
    // Each pair is an entry index followed by an id, sorted by id; finding an id returns the index
    // paired with it.
    const std::vector<FCF::tIdPair> map = {{2, 5}, {0, 9}, {1, 17}, {7, 20}};
    struct Case {
        std::uint32_t id;
        bool found;
        std::uint32_t index;
    } cases[] = {{5, true, 2}, {9, true, 0}, {17, true, 1}, {4, false, 0}, {10, false, 0}, {99, false, 0},
                 {20, false, 0}};  // entry index 7 is not below the four pairs
    for (const Case& c : cases) {
        std::uint32_t index = 1234;
        EXPECT_EQ(FCF::findIdInMap(map, c.id, index), c.found) << c.id;
        if (c.found) {
            EXPECT_EQ(index, c.index);
        }
    }
    std::uint32_t index = 0;
    // An empty map finds nothing, even at the extreme ids.
    EXPECT_FALSE(FCF::findIdInMap({}, 0, index));
    EXPECT_FALSE(FCF::findIdInMap({}, 0xFFFFFFFF, index));
}

TEST(FileContainerFormatTest, NamesStayInsideTheirFields) {
    // Names are stored as two-byte little-endian units, and the count passed is in units, not
    // bytes.
    std::uint8_t field[8] = {'a', 0, 'b', 0, 'c', 0, 'd', 0};  // four units, no terminator
    EXPECT_EQ(FCF::readName(field, 4), u"abcd");
    EXPECT_EQ(FCF::readName(field, 2), u"ab");
    std::uint8_t stored[8];
    FCF::storeName(stored, 4, u"toolong");
    EXPECT_EQ(FCF::readName(stored, 4), u"too");  // cut so that the terminator fits
    EXPECT_EQ(stored[6], 0);
    EXPECT_EQ(stored[7], 0);
}

TEST(FileContainerFormatTest, PartNames) {
    // Part 0 keeps the stem with its extension, and an empty extension adds no dot. Any other part
    // is stem.partN, whatever the extension.
    EXPECT_EQ(FCF::partName(u"song", u"abc", 0), u"song.abc");
    EXPECT_EQ(FCF::partName(u"song", u"abc", 2), u"song.part2");
    EXPECT_EQ(FCF::partName(u"song", u"", 0), u"song");
    EXPECT_EQ(FCF::partName(u"song", u"", 12), u"song.part12");
}
