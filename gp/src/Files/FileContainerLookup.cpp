// The TOC scan, the item lookups of the top-level parser and the resolution of container
// sub-paths. Every count, offset and length comes from the file and is checked before use.
#include "QV/GP/FileContainerStorage.h"

#include "QV/GP/FormatString.h"
#include "QV/GP/IntegerParsing.h"
#include "Files/ContainerPositionKeeper.h"

#include <optional>

namespace QV::GP {

namespace FCF = FileContainerFormat;

namespace {

// The bytes between a position and the end of the stream.
std::uint64_t remainingAfter(std::int64_t position, std::uint64_t total) {
    return position >= 0 && static_cast<std::uint64_t>(position) < total ? total - static_cast<std::uint64_t>(position) : 0;
}

}  // namespace

struct FileContainerStorage::tCandidate {
    tItemInfo item;
};

bool FileContainerStorage::readRecord(std::uint8_t* record, std::uint32_t size) {
    if (read(record, size) == size) return true;
    state_ = Failed;
    return false;
}

bool FileContainerStorage::getAvailableTocsFromRange(std::vector<tTocInfo>& list, std::uint64_t rangeOffset,
                                                     std::uint64_t rangeLength) {
    if (!isOpen()) return false;
    PositionKeeper keeper(*this);
    const std::uint64_t rangeEnd = rangeLength > kNoLimit - std::min(rangeOffset, kNoLimit) ? kNoLimit : rangeOffset + rangeLength;
    auto failure = [&](const char16_t* what) {
        if (what)
            fail(formatString(u"Error: getAvailableTocsFromRange failed (%1%), range offset = %2%, length = %3%", what,
                              rangeOffset, rangeLength));
        state_ = Failed;
        return false;
    };
    if (rangeOffset > kNoLimit) return failure(u"stream error");
    doSeek(static_cast<std::int64_t>(rangeOffset), Begin);
    if (!isGood()) return failure(u"stream error");

    tMetadataBlock block;
    std::uint64_t got = read(block.data(), block.size());
    if (got == 0) return failure(u"stream read error");
    bool sawMetadata = false;
    while (got == block.size() && FCF::hasMetadataMarker(block.data())) {
        sawMetadata = true;
        if (const std::uint32_t payload = FCF::load32(block.data() + FCF::kPayloadLengthOffset)) {
            doSeek(payload, Current);
            if (!isGood()) return failure(u"stream seek error");
        }
        if (static_cast<std::uint64_t>(doTell()) >= rangeEnd) return failure(nullptr);
        got = read(block.data(), block.size());
    }
    if (got == 0) return isGood();
    if (!(sawMetadata && got < block.size())) doSeek(-static_cast<std::int64_t>(got), Current);
    if (!isGood()) return failure(u"stream seek error");

    std::uint8_t record[FCF::kLongRecord];
    if (read(record, FCF::kShortRecord) < FCF::kShortRecord) return true;
    const std::uint32_t recordSize = FCF::recordSize(FCF::load32(record));
    if (recordSize > FCF::kShortRecord &&
        read(record + FCF::kShortRecord, recordSize - FCF::kShortRecord) < recordSize - FCF::kShortRecord)
        return true;
    for (;;) {
        FCF::tTocHeader header;
        if (!FCF::readTocHeader(record, header)) return failure(u"stream read marker error");
        const std::int64_t afterHeader = doTell();
        if (afterHeader < static_cast<std::int64_t>(recordSize)) return failure(u"stream read marker error");
        tTocInfo toc;
        toc.headerPosition = static_cast<std::uint64_t>(afterHeader) - recordSize;
        toc.count = header.count;
        toc.dataLength = header.dataLength;
        toc.version = header.version;
        toc.hasIdMap = header.hasIdMap;
        FCF::tTocGeometry geometry;
        // The next header must lie further on, within the largest stream position.
        if (!FCF::tocGeometry(toc.headerPosition, recordSize, header, geometry))
            return failure(u"stream seek data error");
        if (header.hasIdMap) {
            const std::uint64_t bytes = FCF::idMapBytes(header);
            // Room for the map is checked against the stream before anything is allocated.
            if (bytes > remainingAfter(afterHeader, getTotalSize())) return failure(u"stream read mapping error");
            std::vector<std::uint8_t> raw(bytes);
            if (bytes && read(raw.data(), bytes) < bytes) return failure(u"stream read mapping error");
            toc.idMap = FCF::readIdMap(raw.data(), header.count);
        }
        list.push_back(std::move(toc));
        doSeek(static_cast<std::int64_t>(geometry.nextHeader), Begin);
        if (!isGood()) return failure(u"stream seek data error");
        got = read(record, recordSize);
        if (!isGood()) return failure(u"stream read data error");
        if (static_cast<std::uint64_t>(doTell()) >= rangeEnd) return failure(u"stream read outside range error");
        if (got < recordSize) return true;
    }
}

bool FileContainerStorage::findItem(const String* name, std::uint32_t id, std::uint32_t revision, tItemInfo& item) {
    if (getChild() || !isOpen()) return false;
    if (tocs_.empty() && (!scanTocs() || tocs_.empty())) return false;
    const std::uint32_t recordSize = FCF::recordSize(tocs_.front().version);
    std::optional<tItemInfo> best;
    bool stop = false;
    std::uint8_t record[FCF::kLongRecord];
    std::uint8_t following[FCF::kLongRecord];

    // Offers an entry with the data offset of the record after it.
    auto offer = [&](const tTocInfo& toc, const FCF::tEntry& entry, std::uint64_t followingOffset) {
        if (best && best->revision >= entry.revision) return;
        FCF::tTocHeader header;
        header.count = toc.count;
        header.hasIdMap = toc.hasIdMap;
        header.dataLength = toc.dataLength;
        FCF::tTocGeometry geometry;
        std::uint64_t length = 0;
        if (!FCF::tocGeometry(toc.headerPosition, recordSize, header, geometry) ||
            !FCF::itemLength(entry.dataOffset, followingOffset, toc.dataLength, length) ||
            entry.dataOffset > kNoLimit - geometry.dataArea || length > kNoLimit - geometry.dataArea - entry.dataOffset)
            return;  // an item that would lie before its offset or beyond any stream is refused
        tItemInfo found;
        found.name = entry.name;
        found.id = entry.id;
        found.revision = entry.revision;
        found.valueA = entry.valueA;
        found.valueB = entry.valueB;
        found.dataPosition = geometry.dataArea + entry.dataOffset;
        found.dataLength = length;
        found.tocPosition = toc.headerPosition;
        best = found;
        if (revision == entry.revision) stop = true;
    };
    auto wanted = [&](const FCF::tEntry& entry) {
        if (revision != kHighestRevision && revision != entry.revision) return false;
        return name ? entry.name == *name : entry.id == id;
    };

    for (const tTocInfo& toc : tocs_) {
        if (stop) break;
        if (!name && toc.hasIdMap) {
            std::uint32_t index = 0;
            if (!FCF::findIdInMap(toc.idMap, id, index)) continue;
            const std::uint64_t at = toc.headerPosition + recordSize + FCF::kIdPairSize * toc.idMap.size() +
                                     std::uint64_t(index) * recordSize;
            doSeek(static_cast<std::int64_t>(at), Begin);
            if (!readRecord(record, recordSize)) return false;
            const FCF::tEntry entry = FCF::readEntry(record, recordSize);
            if (revision != kHighestRevision && revision != entry.revision) continue;
            if (!readRecord(following, recordSize)) return false;
            offer(toc, entry, FCF::load64(following));
            continue;
        }
        doSeek(static_cast<std::int64_t>(toc.headerPosition), Begin);
        if (!isGood()) return false;
        if (!readRecord(record, recordSize)) return false;
        if (toc.hasIdMap) doSeek(static_cast<std::int64_t>(FCF::kIdPairSize * toc.count), Current);
        for (std::uint32_t k = 0; k < toc.count && !stop; ++k) {
            if (!readRecord(record, recordSize)) return false;
            const FCF::tEntry entry = FCF::readEntry(record, recordSize);
            if (!wanted(entry)) continue;
            if (!readRecord(following, recordSize)) return false;
            doSeek(-static_cast<std::int64_t>(recordSize), Current);
            offer(toc, entry, FCF::load64(following));
        }
    }
    if (!best) return false;
    std::uint64_t start = 0;
    if (!locate(best->dataPosition, best->partIndex, start)) {
        state_ = Failed;
        return false;
    }
    item = *best;
    return true;
}

bool FileContainerStorage::findItemById(std::uint32_t id, std::uint32_t revision, tItemInfo& item) {
    return findItem(nullptr, id, revision, item);
}

bool FileContainerStorage::findItemByName(const String& name, std::uint32_t revision, tItemInfo& item) {
    return findItem(&name, 0, revision, item);
}

bool FileContainerStorage::findItemByIdAndPlace(std::uint32_t id, std::uint32_t revision, tItemPlacement& placement) {
    tItemInfo item;
    return !getChild() && findItemById(id, revision, item) && getItemPlacement(item, placement);
}

bool FileContainerStorage::findItemByNameAndPlace(const String& name, std::uint32_t revision,
                                                  tItemPlacement& placement) {
    tItemInfo item;
    return !getChild() && findItemByName(name, revision, item) && getItemPlacement(item, placement);
}

bool FileContainerStorage::openContentFromSubpath(const String& requested, std::uint32_t revision) {
    const String subPath = requested;  // the storage's own sub-path text may be the argument
    setChild(nullptr);
    subPath_.clear();
    FileContainerParser* current = this;
    String rest = subPath;
    auto failure = [&](const char16_t* what, bool dropChain) {
        fail(formatString(u"Error: openContentFromSubpath failed (%1% - %2%).", subPath, what));
        if (dropChain) setChild(nullptr);
        subPath_.clear();
        return false;
    };
    // Resolves one item below the current parser and makes it the current parser.
    auto descend = [&](const tItemInfo& item) {
        auto nested = std::make_unique<FileContainerParser>(this, current, item);
        FileContainerParser* next = nested.get();
        current->setChild(std::move(nested));
        current = next;
    };
    while (!rest.empty() && rest[0] == u'<') {
        const std::size_t next = rest.find(u'<', 1);
        tItemInfo item;
        tItemPlacement placement;
        if (next == String::npos) {
            if (!current->findItemByName(rest.substr(1), revision, item) || !getItemPlacement(item, placement))
                return failure(u"error/name not found", true);
            descend(item);
            break;
        }
        if (next == 1) {
            const std::size_t close = rest.find(u'>', 2);
            if (close == String::npos) return failure(u"malformed/no id sep", false);
            unsigned id = 0;
            if (parseUnsigned(rest, id, 2) < 0) return failure(u"malformed/no id", false);
            if (!current->findItemById(id, revision, item) || !getItemPlacement(item, placement))
                return failure(u"error/id not found", false);
            descend(item);
            rest.erase(0, close + 1);
            continue;
        }
        if (!current->findItemByName(rest.substr(1, next - 1), revision, item) || !getItemPlacement(item, placement))
            return failure(u"error/name not found", false);
        descend(item);
        rest.erase(0, next);
    }
    if (getChild()) {
        String text;
        getChild()->appendSubPath(text);
        subPath_ = text;
        return true;
    }
    return failure(u"error/no valid subpath", false);
}

}  // namespace QV::GP
