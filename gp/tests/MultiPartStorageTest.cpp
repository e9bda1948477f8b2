#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/MultiPartStorage.h"
#include "QV/GP/FileStorage.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace QV::GP;
namespace stdfs = std::filesystem;

namespace {

// Parts are the files p0.bin, p1.bin, ... on drive M:; a writable storage creates them as it
// needs them, and refuseFrom makes every part from that index on fail to open.
class FileParts : public MultiPartStorage<FileStorage> {
public:
    explicit FileParts(eOpenMode mode) { mode_ = mode; }
    ~FileParts() override { closeAll(); }

    bool openPart(std::int32_t index) override {
        ++opens;
        if (index >= refuseFrom || (index >= partCount() && !isWritable())) return false;
        auto part = std::make_unique<FileStorage>();
        if (!part->open(path(index), mode_, FileStorage::None)) return false;
        return addPart(index, std::move(part));
    }
    bool locate(std::uint64_t, std::int32_t&, std::uint64_t&) override { return false; }
    // As the file system reports it, whether the part is open or not.
    std::uint64_t getPartSize(std::int32_t index) override {
        if (FileStorage* part = getPart(index)) part->flush();
        return index < partCount() ? path(index).getFileSize() : 0;
    }
    static FilePath path(std::int32_t index) {
        FilePath path(u"M:\\p" + String(1, static_cast<char16_t>(u'0' + index)) + u".bin");
        path.setFileType(FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll));
        return path;
    }

    int opens = 0;
    std::int32_t refuseFrom = 1000;
};

class MultiPartStorageTest : public ::testing::Test {
protected:
    MultiPartStorageTest() {
        FileTypeRegistry::init();
        platform::testing::setDrive('M', root.path().string(), DRIVE_FIXED);
    }
    ~MultiPartStorageTest() override {
        FileTypeRegistry::shutdown();
        platform::testing::resetDrives();
    }
    void makePart(int index, std::size_t size, char first) {
        std::ofstream out(file(index), std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(first + i % 26));
    }
    stdfs::path file(int index) const { return root.path() / ("p" + std::to_string(index) + ".bin"); }
    std::string contents(int index) const {
        std::ifstream in(file(index), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Two read-only parts of 100 ('a'...) and 50 ('A'...) bytes.
    void twoParts(FileParts& parts) {
        makePart(0, 100, 'a');
        makePart(1, 50, 'A');
        parts.setPartCount(2, false);
    }

    platform::FreshRoot root;
};

}  // namespace

TEST_F(MultiPartStorageTest, SeeksRunAcrossThePartsAndEndCountsBack) {
    FileParts parts(IStorage::Read);
    twoParts(parts);
    EXPECT_EQ(parts.getTotalSize(), 150u);
    parts.doSeek(120, IStorage::Begin);
    EXPECT_EQ(parts.getCurrentPart(), 1);
    EXPECT_EQ(parts.doTell(), 120);
    parts.doSeek(100, IStorage::Begin);  // the end of part 0 is found in part 0
    EXPECT_EQ(parts.getCurrentPart(), 0);
    char got[10];
    ASSERT_EQ(parts.read(got, 10), 10u);
    EXPECT_EQ(std::string(got, 10), "ABCDEFGHIJ");
    parts.doSeek(30, IStorage::End);
    EXPECT_EQ(parts.doTell(), 120);
    parts.doSeek(-5, IStorage::Current);
    EXPECT_EQ(parts.doTell(), 115);
    EXPECT_TRUE(parts.isGood());
    parts.doSeek(200, IStorage::Begin);
    EXPECT_EQ(parts.getState(), IStorage::Failed);
    EXPECT_EQ(parts.getCurrentPart(), -1);
    parts.doSeek(0, IStorage::Begin);
    EXPECT_EQ(parts.getState(), IStorage::Open);
}

TEST_F(MultiPartStorageTest, ReadsSplitAtPartEnds) {
    FileParts parts(IStorage::Read);
    twoParts(parts);
    std::string got(200, '\0');
    EXPECT_EQ(parts.read(got.data(), 150), 150u);
    EXPECT_EQ(parts.getState(), IStorage::AtEnd);
    EXPECT_EQ(got.substr(98, 4), "uvAB");
    EXPECT_EQ(parts.read(got.data(), 1), 0u);
    EXPECT_EQ(parts.getState(), IStorage::AtEnd);

    parts.doSeek(0, IStorage::Begin);
    EXPECT_EQ(parts.read(got.data(), 200), 150u);
    EXPECT_EQ(parts.getState(), IStorage::Failed);
    EXPECT_EQ(parts.getCurrentPart(), -1);
}

TEST_F(MultiPartStorageTest, PartsAreOpenedWhenFirstNeeded) {
    FileParts parts(IStorage::Read);
    twoParts(parts);
    char got[10];
    parts.read(got, 10);
    EXPECT_EQ(parts.opens, 1);
    EXPECT_EQ(parts.getPart(1), nullptr);
    parts.doSeek(140, IStorage::Begin);
    EXPECT_EQ(parts.opens, 2);
    EXPECT_NE(parts.getPart(1), nullptr);
}

TEST_F(MultiPartStorageTest, AnEmptyPartStopsSeeksBeyondIt) {
    makePart(0, 0, 'a');
    makePart(1, 50, 'A');
    FileParts parts(IStorage::Read);
    parts.setPartCount(2, false);
    for (std::int64_t target : {1, 10, 49}) {
        parts.doSeek(target, IStorage::Begin);
        EXPECT_EQ(parts.getState(), IStorage::Failed) << target;
    }
}

TEST_F(MultiPartStorageTest, WritesFillEachPartToTheMaximumSize) {
    FileParts parts(IStorage::ReadWrite);
    parts.setMaxPartSize(64);
    std::string bytes(150, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('0' + i % 10);
    EXPECT_EQ(parts.write(bytes.data(), bytes.size()), 150u);
    parts.closeAll();
    EXPECT_EQ(contents(0) + contents(1) + contents(2), bytes);
    EXPECT_EQ(contents(1).size(), 64u);
    EXPECT_EQ(contents(2).size(), 22u);
}

TEST_F(MultiPartStorageTest, APartlyWrittenWriteReportsTheBytesWritten) {
    FileParts parts(IStorage::ReadWrite);
    parts.setMaxPartSize(64);
    parts.refuseFrom = 2;  // the third part cannot be made
    std::string bytes(150, 'y');
    EXPECT_EQ(parts.write(bytes.data(), bytes.size()), 128u);
    EXPECT_EQ(parts.getState(), IStorage::Failed);
    EXPECT_EQ(parts.write(bytes.data(), 0), 0u);
    EXPECT_EQ(parts.getState(), IStorage::Failed);
}

TEST_F(MultiPartStorageTest, AReadPastTheEndOfAWritableStorageMakesNoPart) {
    FileParts parts(IStorage::ReadWrite);
    parts.setMaxPartSize(64);
    std::string bytes(70, 'z');
    ASSERT_EQ(parts.write(bytes.data(), bytes.size()), 70u);
    parts.doSeek(0, IStorage::Begin);
    std::string got(100, '\0');
    EXPECT_EQ(parts.read(got.data(), 100), 70u);
    EXPECT_EQ(parts.getState(), IStorage::Failed);
    parts.doSeek(500, IStorage::Begin);
    EXPECT_EQ(parts.getState(), IStorage::Failed);
    EXPECT_EQ(parts.partCount(), 2);
    EXPECT_FALSE(stdfs::exists(file(2)));
}

TEST_F(MultiPartStorageTest, SlotsAndLimits) {
    FileParts parts(IStorage::Read);
    parts.setPartCount(5, false);
    parts.setPartCount(3, false);
    EXPECT_EQ(parts.partCount(), 5);
    makePart(1, 10, 'a');
    ASSERT_TRUE(parts.openPart(1));
    EXPECT_FALSE(parts.addPart(1, std::make_unique<FileStorage>()));
    EXPECT_TRUE(parts.isOpen());
    EXPECT_EQ(parts.getSizeLimit(), 0x7FFFFFFFFFFFFFFFu);
    parts.setSizeLimit(10);
    parts.setAuxLimit(20);
    EXPECT_EQ(parts.getSizeLimit(), 10u);  // stored, never enforced
    EXPECT_EQ(parts.getAuxLimit(), 20u);
    parts.closeAll();
    EXPECT_FALSE(parts.isOpen());
    EXPECT_EQ(parts.getState(), IStorage::Closed);
    EXPECT_EQ(parts.getSizeLimit(), 10u);
}
