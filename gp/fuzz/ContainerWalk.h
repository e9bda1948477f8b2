#pragma once
// Shared by the container fuzz target and the test that replays its corpus and crash fixtures:
// a fuzz input is laid out as part files and opened as a container whose items are all walked.
//
// Input layout: byte 0 = number of part files - 1 (taken modulo 4), bytes 1-2 = the size of
// every part but the last (little-endian, at least 1), then the logical stream, cut into the
// part files stem.ctn, stem.part1, ...
#include "QV/GP/FileContainerFormat.h"
#include "QV/GP/FileContainerItemStorage.h"
#include "QV/GP/FileContainerStorage.h"
#include "QV/GP/FileStream.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace containerfuzz {

// Writes the part files of an input into folder; false when the input is too short.
// A part file the input has is written over; only those it lacks are removed.
inline bool layOut(const std::uint8_t* data, std::size_t size, const std::filesystem::path& folder) {
    const int parts = size < 3 ? 0 : data[0] % 4 + 1;
    for (int k = parts; k < 4; ++k)
        std::filesystem::remove(folder / (k == 0 ? std::string("c.ctn") : "c.part" + std::to_string(k)));
    if (size < 3) return false;
    const std::size_t partSize = std::max<std::size_t>(1, data[1] | data[2] << 8);
    std::size_t at = 3;
    for (int k = 0; k < parts; ++k) {
        const std::size_t length = k + 1 == parts ? size - at : std::min(partSize, size - at);
        std::ofstream out(folder / (k == 0 ? std::string("c.ctn") : "c.part" + std::to_string(k)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(length));
        at += length;
    }
    return true;
}

// Reads an item through a file stream, as a reader of the library would.
inline std::uint64_t readItem(const QV::GP::String& path) {
    QV::GP::FileStream stream;
    if (!stream.open(QV::GP::FilePath(path), QV::GP::IStorage::Read, QV::GP::FileStorage::None)) return 0;
    char buffer[4096];
    std::uint64_t total = 0;
    for (int i = 0; i < 4; ++i) total += stream.read(buffer, sizeof buffer);
    return total;
}

// Opens container (a drive path) and walks every entry of every TOC: lookups by name and by id,
// the placement, and the item's bytes through a stream. At most limit entries are visited, and
// the first streams of them read.
inline void walk(const QV::GP::String& container, std::size_t limit = 32, std::size_t streams = 4) {
    using namespace QV::GP;
    namespace FCF = FileContainerFormat;
    constexpr std::uint32_t kHighest = FileContainerParser::kHighestRevision;
    FileContainerStorage storage;
    if (!storage.open(FilePath(container), IStorage::Read, FileContainerStorage::kNoLimit)) return;
    storage.checkIntegrity();
    std::vector<FileContainerParser::tTocInfo> tocs = storage.getTocs();
    storage.readMetadata();
    std::vector<std::uint8_t> whole(std::min<std::uint64_t>(storage.getTotalSize(), 1 << 16));
    storage.doSeek(0, IStorage::Begin);
    storage.readLarge(whole.data(), whole.size());
    if (tocs.empty()) return;
    const std::uint32_t recordSize = FCF::recordSize(tocs.front().version);
    std::vector<std::uint8_t> record(recordSize);
    std::size_t visited = 0;
    for (const auto& toc : tocs) {
        FCF::tTocHeader header{toc.version, toc.count, toc.hasIdMap, toc.dataLength};
        FCF::tTocGeometry geometry;
        if (!FCF::tocGeometry(toc.headerPosition, recordSize, header, geometry)) continue;
        for (std::uint32_t k = 0; k < toc.count && visited < limit; ++k, ++visited) {
            storage.doSeek(static_cast<std::int64_t>(geometry.firstEntry + std::uint64_t(k) * recordSize), IStorage::Begin);
            if (storage.read(record.data(), recordSize) < recordSize) break;
            const FCF::tEntry entry = FCF::readEntry(record.data(), recordSize);
            FileContainerParser::tItemInfo item;
            FileContainerParser::tItemPlacement placement;
            storage.findItemByName(entry.name, kHighest, item);
            storage.findItemByName(entry.name, entry.revision, item);
            if (storage.findItemById(entry.id, kHighest, item)) storage.getItemPlacement(item, placement);
            storage.findItemByNameAndPlace(entry.name, entry.revision, placement);
            if (visited >= streams) continue;
            const std::string id = std::to_string(entry.id);
            readItem(container + u"<<" + std::u16string(id.begin(), id.end()) + u">");
            if (!entry.name.empty() && entry.name.find(u'<') == String::npos) {
                readItem(container + u"<" + entry.name);
                FilePath(container + u"<" + entry.name).getFileSize();
            }
        }
    }
}

}  // namespace containerfuzz
