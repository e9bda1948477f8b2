#include "QV/GP/FileContainerFormat.h"

#include "QV/GP/FormatString.h"

#include <cstring>
#include <limits>

namespace QV::GP::FileContainerFormat {

namespace {

constexpr std::uint64_t kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// a + b, false when the sum passes the largest stream position.
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
    if (a > kMaxPosition || b > kMaxPosition - a) return false;
    sum = a + b;
    return true;
}

}  // namespace

bool hasMetadataMarker(const std::uint8_t* block) { return std::memcmp(block, kMetadataMarker, kMarkerSize) == 0; }

bool readTocHeader(const std::uint8_t* record, tTocHeader& header) {
    if (load32(record + 4) != 0 || load64(record + kCheckOffset) != kCheckPattern ||
        std::memcmp(record + kTocMarkerOffset, kTocMarker, kMarkerSize) != 0)
        return false;
    header.version = load32(record);
    header.count = load32(record + kCountOffset);
    header.hasIdMap = (load32(record + kFlagsOffset) & kFlagIdMap) != 0;
    header.dataLength = load64(record + kDataLengthOffset);
    return true;
}

bool tocGeometry(std::uint64_t start, std::uint32_t recordSize, const tTocHeader& header, tTocGeometry& geometry) {
    const std::uint64_t records = (std::uint64_t(header.count) + 2) * recordSize;  // < 2^42
    return add(start, recordSize, geometry.idMap) && add(geometry.idMap, idMapBytes(header), geometry.firstEntry) &&
           add(geometry.firstEntry, std::uint64_t(header.count) * recordSize, geometry.closingRecord) &&
           add(start, records + idMapBytes(header), geometry.dataArea) &&
           add(geometry.dataArea, header.dataLength, geometry.nextHeader);
}

bool findIdInMap(const std::vector<tIdPair>& map, std::uint32_t id, std::uint32_t& entryIndex) {
    if (map.empty()) return false;
    std::size_t low = 0, high = map.size() - 1;
    while (low <= high) {
        const std::size_t middle = low + (high - low) / 2;
        if (map[middle].id == id) {
            entryIndex = map[middle].entryIndex;
            return entryIndex < map.size();
        }
        if (id > map[middle].id)
            low = middle + 1;
        else if (low >= high)
            return false;
        else
            high = middle;
    }
    return false;
}

std::vector<tIdPair> readIdMap(const std::uint8_t* bytes, std::uint32_t count) {
    std::vector<tIdPair> map(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        map[i].entryIndex = load32(bytes + kIdPairSize * i);
        map[i].id = load32(bytes + kIdPairSize * i + 4);
    }
    return map;
}

tEntry readEntry(const std::uint8_t* record, std::uint32_t recordSize) {
    tEntry entry;
    entry.dataOffset = load64(record);
    entry.id = load32(record + kEntryIdOffset);
    entry.revision = load32(record + kEntryRevisionOffset);
    entry.valueA = load64(record + kEntryValueAOffset);
    entry.valueB = load64(record + kEntryValueBOffset);
    entry.name = readName(record + kEntryNameOffset, (recordSize - kEntryNameOffset) / 2);
    return entry;
}

bool itemLength(std::uint64_t dataOffset, std::uint64_t followingOffset, std::uint64_t dataLength,
                std::uint64_t& length) {
    const std::uint64_t end = followingOffset != 0 ? followingOffset : dataLength;
    if (end < dataOffset) return false;
    length = end - dataOffset;
    return true;
}

String readName(const std::uint8_t* field, std::size_t units) {
    String name;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
        if (unit == 0) break;
        name.push_back(unit);
    }
    return name;
}

void storeName(std::uint8_t* field, std::size_t units, const String& text) {
    std::memset(field, 0, 2 * units);
    const std::size_t kept = std::min(text.size(), units - 1);
    for (std::size_t i = 0; i < kept; ++i) {
        field[2 * i] = static_cast<std::uint8_t>(text[i]);
        field[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

String partName(const String& stem, const String& extension, std::int32_t index) {
    if (index > 0) return stem + formatString(u".part%d", index);
    return extension.empty() ? stem : stem + u"." + extension;
}

void makePartInformationBlock(std::uint8_t* block, std::uint32_t containerValue, std::uint32_t partCount) {
    std::memset(block, 0, kMetadataSize);
    std::memcpy(block, kMetadataMarker, kMarkerSize);
    store32(block + kTypeOffset, PartInformation);
    store32(block + kContainerValueOffset, containerValue);
    store32(block + kPartCountOffset, partCount);
}

}  // namespace QV::GP::FileContainerFormat
