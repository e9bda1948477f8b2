#include "QV/GP/FileStream.h"
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/MemoryStorage.h"
#include "QV/GP/ResourceStream.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace QV::GP;

TEST(StreamTest, ByteOrderDecidesHowValuesAreAssembled) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    struct Case {
        std::int32_t order;
        std::uint32_t u32;
        std::uint16_t u16;
    } cases[] = {{Stream::AsStored, 0x04030201, 0x0201}, {0, 0x01020304, 0x0102}, {2, 0x01020304, 0x0102}};
    for (const Case& c : cases) {
        MemoryStorage m;
        m.setBuffer(bytes, 4);
        Stream s;
        s.setStorage(&m);
        s.setByteOrder(c.order);
        EXPECT_EQ(s.readUInt32(), c.u32);
        m.doSeek(0, IStorage::Begin);
        EXPECT_EQ(s.readUInt16(), c.u16);
    }
}

TEST(StreamTest, WritesSwapACopyAndBooleansAreOneByte) {
    MemoryStorage m;
    ASSERT_TRUE(m.setOwnedBuffer(0, false, 16, 0));
    Stream s;
    s.setStorage(&m);
    EXPECT_EQ(s.writeBool(true), 1u);
    s.setByteOrder(0);
    EXPECT_EQ(s.writeUInt32(0x01020304), 4u);
    s.setByteOrder(Stream::AsStored);
    EXPECT_EQ(s.writeInt32(-2), 4u);
    const std::uint8_t expected[] = {1, 1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<std::uint8_t>(m.data(), m.data() + 9), std::vector<std::uint8_t>(expected, expected + 9));
    m.doSeek(0, IStorage::Begin);
    EXPECT_EQ(s.readUInt8(), 1);
    m.doSeek(5, IStorage::Begin);
    EXPECT_EQ(s.readInt32(), -2);
    m.doSeek(-2, IStorage::End);
    EXPECT_EQ(s.readUInt32(), 0u);  // only two bytes left: zero, and the storage failed
    EXPECT_EQ(m.getState(), IStorage::Failed);
}

TEST(StreamTest, ResourceStreams) {
    ResourceStream missing;
    EXPECT_FALSE(missing.open(nullptr, "missing", "RAW"));
    EXPECT_EQ(missing.getStorage()->getState(), IStorage::Closed);
    ResourceStream four;
    ASSERT_TRUE(four.open(GetModuleHandleW(nullptr), "four", "RAW"));
    EXPECT_EQ(four.readUInt32(), 0x04030201u);
}

TEST(StreamTest, FileStreamsReadTheFileOrFailOnAnItemPath) {
    platform::FreshRoot root;
    std::ofstream(root.path() / "s.xml") << "abcd";
    platform::testing::setDrive('S', root.path().string(), DRIVE_FIXED);
    FileStream file;
    ASSERT_TRUE(file.open(FilePath(u"S:\\s.xml"), IStorage::Read, FileStorage::None));
    EXPECT_EQ(file.readUInt32(), 0x64636261u);
    FileStream item;
    EXPECT_FALSE(item.open(FilePath(u"S:\\s.xml<item"), IStorage::Read, FileStorage::None));
    EXPECT_EQ(item.getStorage()->getState(), IStorage::Closed);
    platform::testing::resetDrives();
}
