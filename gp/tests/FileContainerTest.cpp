/*
 * Integration tests for container files on a simulated C: drive rooted in a FreshRoot folder. They
 * write a container in parts and read items back through sub-paths such as <name and <<id>. They
 * also check lookups, part location, metadata blocks and the refusal of malformed counts and
 * offsets. The fixture maps the drive before starting FileTypeRegistry and VolumeInfo, and stops
 * them in reverse order. put and get move raw bytes, while itemText goes through FileStream, so
 * paths are resolved as for any caller.
 */
#include "QV/GP/FileContainerItemStorage.h"
#include "QV/GP/FileContainerStorage.h"
#include "QV/GP/FileStream.h"
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/VolumeInfo.h"

#include "platform/testing.h"
#include "support/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace QV::GP;
using namespace containertest;
namespace stdfs = std::filesystem;

namespace {

constexpr std::uint32_t kHighest = FileContainerParser::kHighestRevision;
constexpr std::uint64_t kNoLimit = FileContainerStorage::kNoLimit;

class FileContainerTest : public ::testing::Test {
protected:
    FileContainerTest() {
        FileTypeRegistry::init();
        platform::testing::setDrive('C', root.path().string(), DRIVE_FIXED);
        VolumeInfo::start();
    }
    ~FileContainerTest() override {
        VolumeInfo::stop();
        FileTypeRegistry::shutdown();
        platform::testing::resetDrives();
    }
    stdfs::path file(const std::string& name) const { return root.path() / name; }
    // Overwrites the named file under the root with exactly these bytes.
    void put(const std::string& name, const Bytes& bytes) const {
        std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Bytes get(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The text of the item a path names, read through a file stream.
    static std::string itemText(const String& path) {
        FileStream stream;
        if (!stream.open(FilePath(path), IStorage::Read, FileStorage::None)) return "<none>";
        std::string text;
        char c;
        while (stream.read(&c, 1) == 1) text += c;
        return text;
    }

    platform::FreshRoot root;
};

// The items of the written container: a version-0 TOC with an id map, a version-0 TOC without
// one, written in parts of at most 700 bytes.
std::vector<Toc> songTocs() {
    // Entries are name, id, revision and text. The first TOC maps its ids and holds two intro
    // revisions; the second holds another revision-3 intro and a zero-length item.
    Toc first{0, true, {{u"intro", 17, 1, "first intro"}, {u"verse", 5, 2, "a verse of some length"},
                        {u"intro", 9, 3, "newer intro"}}};
    Toc second{0, false, {{u"outro", 40, 1, "the end"}, {u"intro", 41, 3, "intro again"}, {u"empty", 42, 1, ""}}};
    return {first, second};
}

}  // namespace

TEST_F(FileContainerTest, AWrittenContainerIsReadBackByNameAndById) {
    // With parts of at most 700 bytes the stream needs three files, and the part count at
    // kPartCountOffset records this.
    ASSERT_TRUE(writeContainer(u"C:\\song.abc", songTocs(), 700));
    // The metadata block leads, and the stream was split into part files named after the stem.
    ASSERT_TRUE(stdfs::exists(file("song.part1")));
    ASSERT_TRUE(stdfs::exists(file("song.part2")));
    EXPECT_FALSE(stdfs::exists(file("song.part3")));
    EXPECT_EQ(get("song.abc").size(), 700u);
    const Bytes head = get("song.abc");
    EXPECT_TRUE(FileContainerFormat::hasMetadataMarker(head.data()));
    EXPECT_EQ(FileContainerFormat::load32(head.data() + FileContainerFormat::kPartCountOffset), 3u);

    struct Case {
        const char16_t* path;
        const char* text;
    } cases[] = {
        {u"C:\\song.abc<verse", "a verse of some length"},
        {u"C:\\song.abc<intro", "newer intro"},  // revision 3 met first in the first TOC
        {u"C:\\song.abc<outro", "the end"},
        {u"C:\\song.abc<<17>", "first intro"},   // through the id map
        {u"C:\\song.abc<<41>", "intro again"},   // through the entries of the second TOC
        {u"C:\\song.abc<missing", "<none>"},
        {u"C:\\song.abc<empty", "<none>"},       // an item of length 0 is no item
        {u"C:\\song.abc<<99>", "<none>"},
    };
    // The highest revision wins, and among equal revisions the first TOC wins, which is why intro
    // gives the first TOC's revision 3.
    for (const Case& c : cases) EXPECT_EQ(itemText(c.path), c.text) << std::string(c.path, c.path + 20).c_str();

    EXPECT_TRUE(FilePath(u"C:\\song.abc<verse").exists());
    EXPECT_FALSE(FilePath(u"C:\\song.abc<chorus").exists());
    // Id 5 is the verse, whose text is 22 characters; an item that is not there reports size 0.
    EXPECT_EQ(FilePath(u"C:\\song.abc<<5>").getFileSize(), 22u);
    EXPECT_EQ(FilePath(u"C:\\song.abc<chorus").getFileSize(), 0u);
}

TEST_F(FileContainerTest, AnItemIsAWindowOntoTheContainer) {
    ASSERT_TRUE(writeContainer(u"C:\\song.abc", songTocs(), 700));
    FileContainerItemStorage item;
    ASSERT_TRUE(item.open(FilePath(u"C:\\song.abc<verse"), IStorage::Read, FileStorage::None));
    char text[40] = {};
    // The verse is 22 bytes, so 6 back from its end is position 16 inside the item, not inside the
    // container. The read then stops at the item's end after the 6 bytes of length.
    item.doSeek(6, IStorage::End);
    EXPECT_EQ(item.doTell(), 16);
    EXPECT_EQ(item.read(text, 40), 6u);
    EXPECT_EQ(std::string(text), "length");
    EXPECT_FALSE(item.open(FilePath(u"C:\\song.abc"), IStorage::Read, FileStorage::None));  // no sub-path
}

TEST_F(FileContainerTest, LookupsTakeTheHighestRevisionAndTheFirstOfEqualOnes) {
    Toc one{0, false, {{u"a", 1, 1, "a1"}, {u"b", 2, 2, "b2"}, {u"b", 3, 4, "b4"}, {u"b", 4, 3, "b3"}, {u"s", 5, 7, "s-first"}}};
    Toc two{1, true, {{u"s", 6, 7, "s-second"}, {u"a", 1, 9, "a9"}}};  // later TOCs keep the first's record size
    // Raised to 1 after construction so both blocks use version 1, because later TOCs keep the
    // first's record size.
    one.version = 1;
    put("multi.ctn", join({tocBlock(one), tocBlock(two)}));
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(FilePath(u"C:\\multi.ctn"), IStorage::Read, kNoLimit));
    struct Case {
        const char16_t* name;
        std::uint32_t revision;
        bool found;
        std::uint32_t foundRevision, id;
    } cases[] = {
        {u"b", kHighest, true, 4, 3}, {u"b", 2, true, 2, 2}, {u"b", 3, true, 3, 4}, {u"c", kHighest, false, 0, 0},
        {u"s", kHighest, true, 7, 5}, {u"a", kHighest, true, 9, 1}, {u"a", 1, true, 1, 1}, {u"B", kHighest, false, 0, 0},
    };
    // The revision asked for is a ceiling: b at 2 finds revision 2 (id 2), b at 3 finds revision 3
    // (id 4), and b at the highest finds revision 4 (id 3). Names match case-sensitively.
    for (const Case& c : cases) {
        FileContainerParser::tItemInfo item;
        EXPECT_EQ(storage.findItemByName(c.name, c.revision, item), c.found) << char(c.name[0]) << c.revision;
        if (!c.found) continue;
        EXPECT_EQ(item.revision, c.foundRevision);
        EXPECT_EQ(item.id, c.id);
        // tocPosition is where the item's TOC block starts in the file. It is 0 for the first
        // block and the first block's size for a9, the only case resolved in the second block.
        EXPECT_EQ(item.tocPosition, c.id == 1 && c.foundRevision == 9 ? tocBlock(one).size() : 0u);
    }
    FileContainerParser::tItemInfo item;
    // Id 6 is the second s, whose text s-second is 8 bytes.
    EXPECT_TRUE(storage.findItemById(6, kHighest, item));
    EXPECT_EQ(item.name, u"s");
    EXPECT_EQ(item.dataLength, 8u);
    EXPECT_FALSE(storage.findItemById(77, kHighest, item));  // not in the map: the entries are not read
    EXPECT_EQ(storage.getTocs().size(), 2u);
}

TEST_F(FileContainerTest, SubPathRules) {
    Toc toc{0, true, {{u"a", 17, 1, "alpha"}, {u"b", 18, 1, "beta"}, {u"zero", 19, 1, ""}}};
    put("c.ctn", tocBlock(toc));
    struct Case {
        const char16_t* subPath;
        bool resolved;
        const char16_t* failure;
    } cases[] = {
        {u"<<17>", true, u""},
        {u"<a", true, u""},
        {u"<<17", false, u"Error: openContentFromSubpath failed (<<17 - malformed/no id sep)."},
        {u"<<x>", false, u"Error: openContentFromSubpath failed (<<x> - malformed/no id)."},
        {u"", false, u"Error: openContentFromSubpath failed ( - error/no valid subpath)."},
        {u"a", false, u"Error: openContentFromSubpath failed (a - error/no valid subpath)."},
        {u"<a<b", false, u"Error: openContentFromSubpath failed (<a<b - error/name not found)."},
        {u"<zero", false, u"Error: openContentFromSubpath failed (<zero - error/name not found)."},
        {u"<<18><a", false, u"Error: openContentFromSubpath failed (<<18><a - error/name not found)."},
        {u"<<99>", false, u"Error: openContentFromSubpath failed (<<99> - error/id not found)."},
    };
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(FilePath(u"C:\\c.ctn"), IStorage::Read, kNoLimit));
    // A failed resolution records a message naming the sub-path and the reason, and leaves no
    // sub-path stored.
    for (const Case& c : cases) {
        EXPECT_EQ(storage.openContentFromSubpath(c.subPath, kHighest), c.resolved) << std::string(c.subPath, c.subPath + 3);
        if (!c.resolved) {
            EXPECT_EQ(storage.getLastFailure(), c.failure);
            EXPECT_TRUE(storage.getSubPath().empty());
        }
    }
    // A successful id lookup stores a sub-path ending in the item's name, and the innermost item
    // is beta, four bytes long.
    ASSERT_TRUE(storage.openContentFromSubpath(u"<<18>", kHighest));
    EXPECT_EQ(storage.getSubPath(), u"</\\/\\<b");
    EXPECT_EQ(storage.getInnermost()->getItem().dataLength, 4u);
}

TEST_F(FileContainerTest, OpeningFilesThatAreNotContainers) {
    FileContainerStorage storage;
    // A missing file fails even when a sub-path is given; the message names both and the storage
    // stays closed.
    EXPECT_FALSE(storage.open(FilePath(u"C:\\missing.ctn<a"), IStorage::Read, kNoLimit));
    EXPECT_EQ(storage.getLastFailure(), u"Error: open failed (new file: C:\\missing.ctn, subpath: <a).");
    EXPECT_EQ(storage.getState(), IStorage::Closed);

    put("plain.txt", Bytes(300, 'p'));
    // A file of 300 plain bytes still opens, as a plain stream with its full size and no TOCs.
    ASSERT_TRUE(storage.open(FilePath(u"C:\\plain.txt"), IStorage::Read, kNoLimit));
    EXPECT_EQ(storage.getTotalSize(), 300u);
    EXPECT_TRUE(storage.getTocs().empty());
    put("short.bin", join({tocHeader(0, 0, false, 0)}));  // shorter than a metadata block
    std::vector<FileContainerParser::tMetadataBlock> blocks;
    EXPECT_FALSE(FileContainerStorage::isContainer(FilePath(u"C:\\short.bin"), blocks));
    put("empty.bin", {});
    EXPECT_FALSE(storage.open(FilePath(u"C:\\empty.bin"), IStorage::Read, kNoLimit));
}

TEST_F(FileContainerTest, AWritableOpenNeverOverwritesAnOrdinaryFile) {
    const Bytes original(300, 'q');
    put("notes.txt", original);
    FileContainerStorage storage;
    // A read-write open of an existing non-container file is refused, and its bytes are left as
    // they were.
    EXPECT_FALSE(storage.open(FilePath(u"C:\\notes.txt"), IStorage::ReadWrite, kNoLimit));
    EXPECT_EQ(get("notes.txt"), original);

    // A missing file opened read-write is created as one 256-byte metadata block with a part count
    // of 1.
    ASSERT_TRUE(storage.open(FilePath(u"C:\\fresh.ctn"), IStorage::ReadWrite, kNoLimit));
    storage.closeAll();
    const Bytes fresh = get("fresh.ctn");
    ASSERT_EQ(fresh.size(), 256u);
    EXPECT_EQ(FileContainerFormat::load32(fresh.data() + FileContainerFormat::kTypeOffset), 2u);
    EXPECT_EQ(FileContainerFormat::load32(fresh.data() + FileContainerFormat::kPartCountOffset), 1u);
}

TEST_F(FileContainerTest, ReadingAWritableContainerChangesNoFile) {
    ASSERT_TRUE(writeContainer(u"C:\\song.abc", songTocs(), 700));
    const Bytes head = get("song.abc");
    FileContainerStorage storage;
    // Opened read-write with the same part limit of 700 that the writer used.
    ASSERT_TRUE(storage.open(FilePath(u"C:\\song.abc<outro"), IStorage::ReadWrite, 700));
    std::string all(5000, '\0');
    storage.doSeek(0, IStorage::Begin);
    // The logical stream spans all three files, so one read returns the sum of their sizes.
    const std::uint64_t total = storage.read(all.data(), all.size());
    EXPECT_EQ(total, stdfs::file_size(file("song.abc")) + stdfs::file_size(file("song.part1")) +
                         stdfs::file_size(file("song.part2")));
    // Seeking far past the end and then closing must neither add a part file nor change the first
    // file.
    storage.doSeek(100000, IStorage::Begin);
    storage.closeAll();
    EXPECT_FALSE(stdfs::exists(file("song.part3")));
    EXPECT_EQ(get("song.abc"), head);
}

TEST_F(FileContainerTest, PartsAreLocatedAndNamed) {
    // A 256-byte metadata block plus 744 zero bytes make big.ctn 1000 bytes. Its part count is
    // then patched to 2, and big.part1 adds 500 more.
    put("big.ctn", join({metadataBlock(2, u"", 0), Bytes(744, 0)}));
    Bytes info = get("big.ctn");
    FileContainerFormat::store32(info.data() + FileContainerFormat::kPartCountOffset, 2);
    put("big.ctn", info);
    put("big.part1", Bytes(500, 0));
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(FilePath(u"C:\\big.ctn"), IStorage::Read, kNoLimit));
    EXPECT_EQ(storage.getPart(1), nullptr);  // opened when the stream reaches it
    struct Case {
        std::uint64_t position;
        bool found;
        std::int32_t index;
        std::uint64_t start;
    } cases[] = {{0, true, 0, 0}, {999, true, 0, 0}, {1000, true, 1, 1000}, {1499, true, 1, 1000}, {1500, false, 0, 0}};
    // Positions 0 to 999 lie in part 0, starting at 0, and 1000 to 1499 in part 1, starting at
    // 1000; 1500 is past both.
    for (const Case& c : cases) {
        std::int32_t index = -1;
        std::uint64_t start = 0;
        EXPECT_EQ(storage.locate(c.position, index, start), c.found) << c.position;
        if (c.found) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(start, c.start);
        }
    }
    std::vector<std::uint8_t> all(4000);
    storage.doSeek(0, IStorage::Begin);
    EXPECT_EQ(storage.readLarge(all.data(), all.size()), 1500u);  // a short chunk ends the read
    EXPECT_NE(storage.getPart(1), nullptr);
    EXPECT_EQ(storage.getPartName(0), u"big.ctn");
    EXPECT_EQ(storage.getPartName(12), u"big.part12");
    EXPECT_EQ(storage.getPartFileName(1), u"C:\\big.part1");
    // The dot in the folder name is not taken as an extension, so part 0 is plain song.
    storage.setContainerPath(u"C:\\dir.v2\\song");
    EXPECT_EQ(storage.getPartName(0), u"song");
    EXPECT_EQ(storage.getPartName(2), u"song.part2");
}

TEST_F(FileContainerTest, HostileCountsAndOffsetsAreRefused) {
    // A part count of four billion opens as many parts as there are files.
    Bytes info = metadataBlock(2, u"", 0);
    FileContainerFormat::store32(info.data() + FileContainerFormat::kPartCountOffset, 0xFFFFFFFF);
    Toc toc{0, false, {{u"x", 1, 1, "xx"}}};
    put("count.ctn", join({info, tocBlock(toc)}));
    FileContainerStorage storage;
    // Only count.ctn exists, so 1 part is opened rather than the stored count.
    ASSERT_TRUE(storage.open(FilePath(u"C:\\count.ctn<x"), IStorage::Read, kNoLimit));
    EXPECT_EQ(storage.partCount(), 1);

    struct Case {
        const char* name;
        Bytes bytes;
        const char16_t* scanFailure;
    } cases[] = {
        // an id map of four billion pairs announced in a small file: refused before allocation
        {"map", join({tocHeader(0, 0xFFFFFFFF, true, 0), Bytes(480, 0)}), u"stream read mapping error"},
        // a data length that would wrap the next header around to an earlier position
        {"wrap", join({tocHeader(0, 0, false, 0xFFFFFFFFFFFFFEC0ull), Bytes(160, 0)}), u"stream seek data error"},
        // a data area reaching beyond the file
        {"beyond", join({tocHeader(0, 0, false, 1000), Bytes(160, 0)}), u"stream seek data error"},
    };
    // Worked for wrap: with no entries and no map the data area starts at 320, and
    // 0xFFFFFFFFFFFFFEC0 is 2^64 minus 320, so the next header would land at 0.
    for (const Case& c : cases) {
        put(std::string(c.name) + ".ctn", c.bytes);
        const String path = u"C:\\" + String(c.name, c.name + std::strlen(c.name)) + u".ctn";
        EXPECT_FALSE(storage.open(FilePath(path + u"<x"), IStorage::Read, kNoLimit)) << c.name;
        if (!storage.open(FilePath(path), IStorage::Read, kNoLimit)) continue;  // the integrity check may refuse it
        std::vector<FileContainerParser::tTocInfo> tocs;
        EXPECT_FALSE(storage.getAvailableTocsFromRange(tocs, 0, kNoLimit)) << c.name;
        // The range length in the message is kNoLimit printed in decimal.
        EXPECT_EQ(storage.getLastFailure(), String(u"Error: getAvailableTocsFromRange failed (") + c.scanFailure +
                                                u"), range offset = 0, length = 9223372036854775807");
        EXPECT_EQ(storage.getState(), IStorage::Failed);
    }

    // An entry whose following record lies before it would have a huge length: refused.
    Toc backwards{0, false, {{u"p", 1, 1, "0123456789"}, {u"q", 2, 1, "abc"}}};
    Bytes bytes = tocBlock(backwards);
    // Offset 160 is the first entry record, right after the header. Storing 12 there moves p past
    // q's offset of 10, which follows p's 10 bytes.
    FileContainerFormat::store64(bytes.data() + 160, 12);  // p starts after q's offset
    put("back.ctn", bytes);
    ASSERT_TRUE(storage.open(FilePath(u"C:\\back.ctn"), IStorage::Read, kNoLimit));
    FileContainerParser::tItemInfo item;
    EXPECT_FALSE(storage.findItemByName(u"p", kHighest, item));
    // Only the bad entry is lost; q is still found.
    EXPECT_TRUE(storage.findItemByName(u"q", kHighest, item));

    // A name filling its whole field without a terminator is read up to the field's end.
    Toc longName{0, false, {{String(64, u'n'), 1, 1, "n"}}};
    bytes = tocBlock(longName);
    // The name field starts 32 bytes into the entry record and spans 128 bytes.
    for (int i = 0; i < 128; ++i) bytes[160 + 32 + i] = 'n';  // 64 units, no zero among them
    put("name.ctn", bytes);
    ASSERT_TRUE(storage.open(FilePath(u"C:\\name.ctn"), IStorage::Read, kNoLimit));
    ASSERT_TRUE(storage.findItemById(1, kHighest, item));
    // Each unit is made of two n bytes, so it reads as 0x6E6E, and all 64 units are kept.
    EXPECT_EQ(item.name, String(64, u'\x6E6E'));
}

TEST_F(FileContainerTest, MetadataNamesAndTheIntegrityCheck) {
    Toc toc{0, false, {{u"x", 1, 1, "xyz"}}};
    Bytes info = metadataBlock(2, u"", 0);
    FileContainerFormat::store32(info.data() + FileContainerFormat::kContainerValueOffset, 77);
    // Three metadata blocks come before the TOC: one named Old name with a 4-byte payload, one of
    // another kind, and one holding the value 77.
    put("named.ctn", join({metadataBlock(1, u"Old name", 4), Bytes(4, 'P'), metadataBlock(9, u"", 0), info, tocBlock(toc)}));
    FileContainerStorage storage;
    ASSERT_TRUE(storage.open(FilePath(u"C:\\named.ctn<x"), IStorage::ReadWrite, kNoLimit));
    EXPECT_EQ(storage.getMetadataBlocks().size(), 3u);
    storage.readMetadata();
    EXPECT_EQ(storage.getName(), u"Old name");
    EXPECT_EQ(storage.getContainerValue(), 77u);
    EXPECT_EQ(storage.getMetadataFlags(), FileContainerStorage::HasName | FileContainerStorage::HasPartInformation |
                                              FileContainerStorage::HasOtherBlock);
    EXPECT_TRUE(storage.checkIntegrity());
    const std::int64_t before = storage.doTell();
    // Rewriting the name must leave the stream position where it was, and after closing, the item
    // must still read xyz.
    ASSERT_TRUE(storage.writeMetadata(-1, u"New name"));
    EXPECT_EQ(storage.doTell(), before);
    storage.closeAll();
    EXPECT_EQ(itemText(u"C:\\named.ctn<x"), "xyz");
    const Bytes bytes = get("named.ctn");
    EXPECT_EQ(FileContainerFormat::readName(bytes.data() + FileContainerFormat::kNameOffset, 33), u"New name");
    EXPECT_EQ(bytes[256], 'P');  // the payload stays

    // A range of metadata blocks without TOC blocks scans to an empty list.
    put("meta.ctn", join({metadataBlock(1, u"only", 0), metadataBlock(2, u"", 0)}));
    ASSERT_TRUE(storage.open(FilePath(u"C:\\meta.ctn"), IStorage::Read, kNoLimit));
    std::vector<FileContainerParser::tTocInfo> tocs;
    EXPECT_TRUE(storage.getAvailableTocsFromRange(tocs, 0, kNoLimit));
    EXPECT_TRUE(tocs.empty());
}
