#include "QV/GP/FileStorage.h"
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/MemoryStorage.h"
#include "QV/GP/RangeLimitingStorage.h"
#include "QV/GP/ResourceStorage.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace QV::GP;
namespace stdfs = std::filesystem;

namespace {

struct MemoryFixture {
    MemoryFixture(std::uint64_t size) {
        storage.setOwnedBuffer(size, true, 0, 0);
        for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
        storage.write(bytes, size);
        storage.doSeek(0, IStorage::Begin);
    }
    MemoryStorage storage;
    std::uint8_t bytes[1000];
};

}  // namespace

TEST(MemoryStorageTest, ReadsAndSeeksWithinTheBuffer) {
    const std::uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryStorage m;
    m.setBuffer(ten, 10);
    std::uint8_t out[5];
    struct Case {
        std::int64_t start;
        std::uint64_t asked, got;
        IStorage::eState state;
    } reads[] = {{8, 5, 2, IStorage::Failed}, {5, 5, 5, IStorage::AtEnd}, {0, 5, 5, IStorage::Open}};
    for (const Case& c : reads) {
        m.doSeek(c.start, IStorage::Begin);
        EXPECT_EQ(m.read(out, c.asked), c.got);
        EXPECT_EQ(m.getState(), c.state);
    }
    m.doSeek(-3, IStorage::End);
    EXPECT_EQ(m.doTell(), 7);
    EXPECT_EQ(m.getState(), IStorage::Open);
    m.doSeek(1, IStorage::End);
    EXPECT_EQ(m.getState(), IStorage::Failed);
    EXPECT_EQ(m.doTell(), 7);
    m.doSeek(0, IStorage::Current);  // a Failed storage does not move from its position
    EXPECT_EQ(m.getState(), IStorage::Failed);
    m.doSeek(0, IStorage::Begin);
    EXPECT_EQ(m.getState(), IStorage::Open);
}

TEST(MemoryStorageTest, AStorageWithoutTheWriteBitRefusesWrites) {
    const std::uint8_t original[4] = {1, 2, 3, 4};
    std::uint8_t copy[4];
    std::memcpy(copy, original, 4);
    MemoryStorage m;
    m.setBuffer(copy, 4);
    EXPECT_EQ(m.write("ab", 2), 0u);
    EXPECT_EQ(m.getState(), IStorage::Failed);
    EXPECT_EQ(std::memcmp(copy, original, 4), 0);
}

TEST(MemoryStorageTest, OwnedBuffersGrow) {
    MemoryStorage byStep;
    ASSERT_TRUE(byStep.setOwnedBuffer(0, false, 64, 0));
    EXPECT_EQ(byStep.write("0123456789", 10), 10u);
    EXPECT_EQ(byStep.size(), 64u);
    EXPECT_EQ(byStep.getState(), IStorage::Open);

    MemoryStorage byFactor;  // from empty: a factor alone would never grow it
    ASSERT_TRUE(byFactor.setOwnedBuffer(0, false, 0, 1.0f));
    EXPECT_EQ(byFactor.write("0123456789abcdefXYZ", 19), 19u);
    EXPECT_EQ(byFactor.size(), 32u);
    EXPECT_EQ(std::memcmp(byFactor.data(), "0123456789abcdefXYZ", 19), 0);

    MemoryStorage fixed;
    ASSERT_TRUE(fixed.setOwnedBuffer(4, true, 0, 2.0f));
    EXPECT_EQ(fixed.write("abcdef", 6), 4u);  // what fits
    EXPECT_EQ(fixed.getState(), IStorage::Failed);

    MemoryStorage noFactor;
    ASSERT_TRUE(noFactor.setOwnedBuffer(2, false, 0, 0));
    EXPECT_EQ(noFactor.write("abc", 3), 2u);
    EXPECT_EQ(noFactor.getState(), IStorage::Failed);
}

TEST(RangeLimitingStorageTest, AWindowLimitsReadsWritesAndPositions) {
    MemoryFixture f(1000);
    f.storage.doSeek(100, IStorage::Begin);
    RangeLimitingStorage w;
    ASSERT_TRUE(w.setWindow(100, 50, &f.storage, false));
    w.doSeek(10, IStorage::End);
    EXPECT_EQ(f.storage.doTell(), 140);
    EXPECT_EQ(w.doTell(), 40);
    std::uint8_t out[20];
    EXPECT_EQ(w.read(out, 20), 10u);
    EXPECT_EQ(out[0], 140);
    w.doSeek(40, IStorage::Begin);
    const std::uint8_t fill[20] = {};
    EXPECT_EQ(w.write(fill, 20), 10u);  // never past the window's end
    EXPECT_EQ(f.storage.data()[150], 150);
    EXPECT_EQ(w.getState(), IStorage::Open);
    w.doSeek(0, IStorage::End);
    EXPECT_EQ(w.getState(), IStorage::AtEnd);
    w.doSeek(51, IStorage::End);
    EXPECT_EQ(w.getState(), IStorage::Failed);
}

TEST(RangeLimitingStorageTest, AnOpenEndedWindowReachesTheInnerEnd) {
    MemoryFixture f(1000);
    f.storage.doSeek(100, IStorage::Begin);
    RangeLimitingStorage w;
    ASSERT_TRUE(w.setWindow(100, 0, &f.storage, false));
    w.doSeek(0, IStorage::End);
    EXPECT_EQ(f.storage.doTell(), 1000);
    EXPECT_EQ(w.doTell(), 900);
    w.doSeek(-1, IStorage::End);
    EXPECT_EQ(w.getState(), IStorage::Failed);
}

TEST(RangeLimitingStorageTest, AWindowMustContainTheInnerPosition) {
    static bool deleted;
    deleted = false;
    struct Tracked : MemoryStorage {
        ~Tracked() override { deleted = true; }
    };
    auto* inner = new Tracked;
    inner->setOwnedBuffer(10, true, 0, 0);
    RangeLimitingStorage w;
    EXPECT_FALSE(w.setWindow(5, 2, inner, true));  // the inner storage stands at 0
    EXPECT_TRUE(deleted);
    EXPECT_EQ(w.getState(), IStorage::Closed);
    EXPECT_EQ(w.doTell(), -1);
}

TEST(ResourceStorageTest, ReadsModuleBytesInPlaceAndNeverWritesThem) {
    ResourceStorage r;
    EXPECT_FALSE(r.open(nullptr, "missing", "RAW"));
    EXPECT_EQ(r.getState(), IStorage::Closed);
    ASSERT_TRUE(r.open(GetModuleHandleW(nullptr), "FOUR", "raw"));
    EXPECT_EQ(r.getOpenMode(), IStorage::Read);
    std::uint8_t out[4];
    EXPECT_EQ(r.read(out, 4), 4u);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(r.getState(), IStorage::AtEnd);
    r.doSeek(0, IStorage::Begin);
    EXPECT_EQ(r.write("xx", 2), 0u);  // the module's read-only bytes: a write would fault
    EXPECT_EQ(r.getState(), IStorage::Failed);
}

namespace {
class FileStorageTest : public ::testing::Test {
protected:
    FileStorageTest() {
        FileTypeRegistry::init();
        base = root.path() / "f";
        stdfs::create_directories(base);
        std::ofstream(base / "data.xml") << std::string(100, 'd');
        platform::testing::setDrive('F', base.string(), DRIVE_FIXED);
    }
    ~FileStorageTest() override {
        platform::testing::resetDrives();
        FileTypeRegistry::shutdown();
    }
    static FilePath typed(const char16_t* text) {
        FilePath p(text);
        p.updateFileType();
        return p;
    }
    platform::FreshRoot root;
    stdfs::path base;
};
}  // namespace

TEST_F(FileStorageTest, ReadsToTheEndAndFailsBeyondIt) {
    FileStorage s;
    ASSERT_TRUE(s.open(typed(u"F:\\data.xml"), IStorage::Read, FileStorage::None));
    EXPECT_EQ(s.getSize(), 100u);
    char buffer[100];
    EXPECT_EQ(s.read(buffer, 100), 100u);
    EXPECT_EQ(s.getState(), IStorage::Open);  // the end-of-file indicator is not yet set
    EXPECT_EQ(s.read(buffer, 1), 0u);
    EXPECT_EQ(s.getState(), IStorage::Failed);
    s.doSeek(-10, IStorage::End);
    EXPECT_EQ(s.getState(), IStorage::Open);
    EXPECT_EQ(s.doTell(), 90);
    EXPECT_EQ(s.write("x", 1), 0u);  // opened without the write bit
    EXPECT_EQ(s.getState(), IStorage::Failed);
    s.close();
    EXPECT_EQ(s.doTell(), -1);
}

TEST_F(FileStorageTest, WritableOpensNeedAFileType) {
    FileStorage s;
    EXPECT_FALSE(s.open(typed(u"F:\\new.unknown"), IStorage::Write, FileStorage::None));
    EXPECT_EQ(s.getState(), IStorage::Closed);  // a refused mode leaves the state
    EXPECT_FALSE(stdfs::exists(base / "new.unknown"));
    ASSERT_TRUE(s.open(typed(u"F:\\new.xml"), IStorage::ReadWrite, FileStorage::None));
    EXPECT_EQ(s.getSize(), 0u);
    EXPECT_EQ(s.write("hello", 5), 5u);
    s.flush();
    EXPECT_EQ(s.getSize(), 5u);
    s.close();
    EXPECT_EQ(stdfs::file_size(base / "new.xml"), 5u);
    EXPECT_FALSE(s.open(typed(u"F:\\none\\x.unknown"), IStorage::ReadWrite, FileStorage::None));
    EXPECT_EQ(s.getState(), IStorage::Failed);
}

TEST_F(FileStorageTest, AnExclusiveLockKeepsOtherStoragesOut) {
    FileStorage first, second;
    ASSERT_TRUE(first.open(typed(u"F:\\data.xml"), IStorage::ReadWrite, FileStorage::ExclusiveOrFail));
    EXPECT_FALSE(second.open(typed(u"F:\\data.xml"), IStorage::ReadWrite, FileStorage::ExclusiveOrFail));
    EXPECT_EQ(second.getState(), IStorage::Failed);
    first.close();
    EXPECT_TRUE(second.open(typed(u"F:\\data.xml"), IStorage::ReadWrite, FileStorage::ExclusiveWait));
}
