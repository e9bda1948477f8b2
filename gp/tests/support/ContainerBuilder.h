#pragma once
// Test helper: the bytes of TOC blocks and name blocks of a file container, and a container
// written through the library's own storage (which adds the part-information block and splits
// the stream into part files).
#include "QV/GP/FileContainerFormat.h"
#include "QV/GP/FileContainerStorage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace containertest {

namespace FCF = QV::GP::FileContainerFormat;
using Bytes = std::vector<std::uint8_t>;

struct Item {
    QV::GP::String name;
    std::uint32_t id = 0;
    std::uint32_t revision = 0;
    std::string data;
    std::uint64_t valueA = 0;
    std::uint64_t valueB = 0;
};

struct Toc {
    std::uint32_t version = 0;
    bool idMap = false;
    std::vector<Item> items;
};

inline Bytes tocHeader(std::uint32_t version, std::uint32_t count, bool idMap, std::uint64_t dataLength) {
    Bytes header(FCF::recordSize(version), 0);
    FCF::store32(header.data(), version);
    FCF::store64(header.data() + FCF::kCheckOffset, FCF::kCheckPattern);
    FCF::store32(header.data() + FCF::kCountOffset, count);
    FCF::store32(header.data() + FCF::kFlagsOffset, idMap ? FCF::kFlagIdMap : 0);
    FCF::store64(header.data() + FCF::kDataLengthOffset, dataLength);
    std::memcpy(header.data() + FCF::kTocMarkerOffset, FCF::kTocMarker, FCF::kMarkerSize);
    return header;
}

inline Bytes entryRecord(std::uint32_t recordSize, std::uint64_t offset, const Item& item) {
    Bytes record(recordSize, 0);
    FCF::store64(record.data(), offset);
    FCF::store32(record.data() + FCF::kEntryIdOffset, item.id);
    FCF::store32(record.data() + FCF::kEntryRevisionOffset, item.revision);
    FCF::store64(record.data() + FCF::kEntryValueAOffset, item.valueA);
    FCF::store64(record.data() + FCF::kEntryValueBOffset, item.valueB);
    FCF::storeName(record.data() + FCF::kEntryNameOffset, (recordSize - FCF::kEntryNameOffset) / 2, item.name);
    return record;
}

// One TOC block: header, id map (sorted by id), entry records, closing record, data area.
inline Bytes tocBlock(const Toc& toc) {
    const std::uint32_t r = FCF::recordSize(toc.version);
    std::string data;
    for (const Item& item : toc.items) data += item.data;
    Bytes out = tocHeader(toc.version, static_cast<std::uint32_t>(toc.items.size()), toc.idMap, data.size());
    if (toc.idMap) {
        std::vector<FCF::tIdPair> pairs;
        for (std::uint32_t i = 0; i < toc.items.size(); ++i) pairs.push_back({i, toc.items[i].id});
        std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.id < b.id; });
        for (const auto& pair : pairs) {
            std::uint8_t bytes[8];
            FCF::store32(bytes, pair.entryIndex);
            FCF::store32(bytes + 4, pair.id);
            out.insert(out.end(), bytes, bytes + 8);
        }
    }
    std::uint64_t offset = 0;
    for (const Item& item : toc.items) {
        Bytes record = entryRecord(r, offset, item);
        out.insert(out.end(), record.begin(), record.end());
        offset += item.data.size();
    }
    Bytes closing(r, 0);
    FCF::store64(closing.data(), offset);
    out.insert(out.end(), closing.begin(), closing.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes metadataBlock(std::uint32_t type, const QV::GP::String& name, std::uint32_t payload) {
    Bytes block(FCF::kMetadataSize, 0);
    std::memcpy(block.data(), FCF::kMetadataMarker, FCF::kMarkerSize);
    FCF::store32(block.data() + FCF::kTypeOffset, type);
    FCF::store32(block.data() + FCF::kPayloadLengthOffset, payload);
    FCF::storeName(block.data() + FCF::kNameOffset, FCF::kNameUnits, name);
    return block;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Writes the TOC blocks through a new container storage on path (part files of at most
// maxPartSize bytes); false when the library refused.
inline bool writeContainer(const QV::GP::String& path, const std::vector<Toc>& tocs, std::uint64_t maxPartSize) {
    QV::GP::FileContainerStorage storage;
    if (!storage.open(QV::GP::FilePath(path), QV::GP::IStorage::ReadWrite, maxPartSize)) return false;
    storage.doSeek(0, QV::GP::IStorage::End);
    Bytes bytes;
    for (const Toc& toc : tocs) {
        Bytes block = tocBlock(toc);
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return storage.write(bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace containertest
