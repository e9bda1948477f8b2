#pragma once
// The byte layout of a file container: metadata blocks, table-of-contents (TOC) blocks with
// their optional id map, entry records and closing record, and the naming of the part files.
// All integers are little-endian. Everything here works on bytes already read; nothing reads a
// file.
#include "QV/GP/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV::GP::FileContainerFormat {

constexpr std::size_t kMarkerSize = 16;
constexpr char kMetadataMarker[kMarkerSize + 1] = "/\\ QV FC MTD  /\\";
constexpr char kTocMarker[kMarkerSize + 1] = "/\\ QV FC TOC  /\\";

// Metadata block.
constexpr std::size_t kMetadataSize = 256;
constexpr std::size_t kNameOffset = 66;
constexpr std::size_t kNameUnits = 33;  // 32 units and the terminator
constexpr std::size_t kTypeOffset = 132;
constexpr std::size_t kContainerValueOffset = 136;
constexpr std::size_t kPartCountOffset = 144;
constexpr std::size_t kPayloadLengthOffset = 148;
enum eMetadataType : std::uint32_t { NameBlock = 1, PartInformation = 2 };

// TOC header, entry and closing records.
constexpr std::uint32_t kShortRecord = 160;
constexpr std::uint32_t kLongRecord = 640;  // version 1
constexpr std::uint64_t kCheckPattern = 0xF0F0F0F0F0F0F0F0ull;
constexpr std::size_t kCheckOffset = 8;
constexpr std::size_t kCountOffset = 16;
constexpr std::size_t kFlagsOffset = 20;
constexpr std::size_t kDataLengthOffset = 24;
constexpr std::size_t kTocMarkerOffset = 32;
constexpr std::uint32_t kFlagIdMap = 1;
constexpr std::size_t kEntryIdOffset = 8;
constexpr std::size_t kEntryRevisionOffset = 12;
constexpr std::size_t kEntryValueAOffset = 16;
constexpr std::size_t kEntryValueBOffset = 24;
constexpr std::size_t kEntryNameOffset = 32;
constexpr std::size_t kIdPairSize = 8;

inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t load64(const std::uint8_t* p) { return load32(p) | std::uint64_t(load32(p + 4)) << 32; }
inline void store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void store64(std::uint8_t* p, std::uint64_t v) {
    store32(p, static_cast<std::uint32_t>(v));
    store32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The record size a TOC version selects.
inline std::uint32_t recordSize(std::uint32_t version) { return version == 1 ? kLongRecord : kShortRecord; }

// Whether a block of at least 16 bytes begins with the full metadata marker.
bool hasMetadataMarker(const std::uint8_t* block);

struct tTocHeader {
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    bool hasIdMap = false;
    std::uint64_t dataLength = 0;
};

// Reads a header record of at least 48 bytes; false when it is not valid (version's high half
// not 0, check pattern or marker wrong).
bool readTocHeader(const std::uint8_t* record, tTocHeader& header);

// Where the parts of a TOC block that starts at position T lie. False when a position would not
// fit in a signed 64-bit stream position.
struct tTocGeometry {
    std::uint64_t idMap = 0;
    std::uint64_t firstEntry = 0;
    std::uint64_t closingRecord = 0;
    std::uint64_t dataArea = 0;
    std::uint64_t nextHeader = 0;
};
bool tocGeometry(std::uint64_t start, std::uint32_t recordSize, const tTocHeader& header, tTocGeometry& geometry);
inline std::uint64_t idMapBytes(const tTocHeader& header) { return header.hasIdMap ? kIdPairSize * header.count : 0; }

struct tIdPair {
    std::uint32_t entryIndex = 0;
    std::uint32_t id = 0;
};
// Binary search over pairs sorted by id; an entry index that is not below the number of pairs
// counts as absent.
bool findIdInMap(const std::vector<tIdPair>& map, std::uint32_t id, std::uint32_t& entryIndex);
std::vector<tIdPair> readIdMap(const std::uint8_t* bytes, std::uint32_t count);

struct tEntry {
    std::uint64_t dataOffset = 0;
    std::uint32_t id = 0;
    std::uint32_t revision = 0;
    std::uint64_t valueA = 0;
    std::uint64_t valueB = 0;
    String name;
};
tEntry readEntry(const std::uint8_t* record, std::uint32_t recordSize);

// The length of an item from its data offset and the data offset of the record after it (0:
// the item reaches to the end of the data area). False when the length would underflow.
bool itemLength(std::uint64_t dataOffset, std::uint64_t followingOffset, std::uint64_t dataLength,
                std::uint64_t& length);

// A zero-terminated UTF-16 text read from a field of units code units, never beyond the field.
String readName(const std::uint8_t* field, std::size_t units);
// Stores the text zero-terminated in the field, clearing the rest; a longer text is cut so that
// the terminator still fits.
void storeName(std::uint8_t* field, std::size_t units, const String& text);

// A part file's name: index 0 -> stem "." extension (stem alone without extension), other
// indices -> stem ".part" index.
String partName(const String& stem, const String& extension, std::int32_t index);

// The library's part-information block.
void makePartInformationBlock(std::uint8_t* block, std::uint32_t containerValue, std::uint32_t partCount);

}  // namespace QV::GP::FileContainerFormat
