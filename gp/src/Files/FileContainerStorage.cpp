// Opening a file container over its part files: detection, metadata, the integrity check and
// the part files. The TOC scan and the item lookups are in FileContainerLookup.cpp.
#include "QV/GP/FileContainerStorage.h"

#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/FormatString.h"
#include "Files/ContainerPositionKeeper.h"

#include <windows.h>

#include <cstring>

namespace QV::GP {

namespace FCF = FileContainerFormat;

namespace {

constexpr std::uint64_t kChunk = 0xFFFFFFFFull;

// The size of a file, or -1 when it does not exist as a file.
std::int64_t fileSize(const String& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return static_cast<std::int64_t>((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

const FileType* catchAllType() { return FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll); }

// The part-information block among blocks read by the detection, if any.
const FileContainerParser::tMetadataBlock* partInformation(const std::vector<FileContainerParser::tMetadataBlock>& blocks) {
    for (const auto& block : blocks)
        if (FCF::hasMetadataMarker(block.data()) && FCF::load32(block.data() + FCF::kTypeOffset) == FCF::PartInformation)
            return &block;
    return nullptr;
}

}  // namespace

FileContainerStorage::FileContainerStorage(FileStorage::eLock lock) : FileContainerParser(this), lock_(lock) {}

FileContainerStorage::~FileContainerStorage() {
    setChild(nullptr);
    FileContainerStorage::closeAll();
}

bool FileContainerStorage::fail(const String& text) {
    lastFailure_ = text;
    return false;
}

void FileContainerStorage::setContainerPath(const String& fullPath) {
    const std::size_t slash = fullPath.rfind(u'\\');
    if (slash == String::npos) {
        folder_ = fullPath;
        stem_.clear();
        extension_.clear();
        return;
    }
    folder_ = fullPath.substr(0, slash + 1);
    const String name = fullPath.substr(slash + 1);
    const std::size_t dot = name.rfind(u'.');
    stem_ = dot == String::npos ? name : name.substr(0, dot);
    extension_ = dot == String::npos ? String() : name.substr(dot + 1);
}

String FileContainerStorage::getPartName(std::int32_t index) const {
    if (!isOpen()) return String();
    return FCF::partName(stem_, extension_, index);
}

bool FileContainerStorage::partFileHasBytes(std::int32_t index) const { return fileSize(getPartFileName(index)) > 0; }

// A part count read from a file is taken only as far as the part files exist: a count of four
// billion must not become four billion slots.
std::int32_t FileContainerStorage::boundedPartCount(std::uint32_t declared) const {
    std::int32_t count = 1;
    while (static_cast<std::uint32_t>(count) < declared && count < 0x7FFFFFFF && partFileHasBytes(count)) ++count;
    return count;
}

void FileContainerStorage::closeAll() {
    tocs_.clear();
    metadata_.clear();
    folder_.clear();
    stem_.clear();
    extension_.clear();
    subPath_.clear();
    fileType_ = nullptr;
    MultiPartStorage::closeAll();
}

void FileContainerStorage::flush() {
    if (FileStorage* part = getPart(current_)) {
        part->flush();
        flags_ |= kDirty;
    }
}

std::uint64_t FileContainerStorage::getPartSize(std::int32_t index) {
    if (!isOpen()) return 0;
    FileStorage* part = getPart(index);
    if (part && !isWritable()) return part->getSize();  // taken when the part was opened
    if ((flags_ & kDirty) && part) part->flush();  // buffered bytes count too
    const std::int64_t size = fileSize(getPartFileName(index));
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

bool FileContainerStorage::openPart(std::int32_t index) {
    if (!isOpen() || index < 0) return false;
    if (getPart(index)) return true;
    if (index >= partCount() && !isWritable()) return false;
    const String fileName = getPartFileName(index);
    const std::int64_t sizeBefore = fileSize(fileName);
    const bool fresh = sizeBefore <= 0;
    // Only opening and writing make part files; a read or a seek never does.
    if (fresh && isWritable() && !opening_ && !mayAppendParts()) return false;
    FilePath path(fileName);
    path.setFileType(index == 0 && fileType_ ? fileType_ : catchAllType());
    auto part = std::make_unique<FileStorage>();
    if (!part->open(path, mode_, lock_)) return false;
    if (!isWritable() && part->getSize() == 0) return false;
    if (!addPart(index, std::move(part))) return false;
    current_ = index;
    currentStart_ = getSizeBefore(index);
    // The part count in the stream follows the parts as they are made; an existing part leaves
    // the metadata as it is.
    if (isWritable() && fresh) return writeMetadata(-1, String());
    return true;
}

bool FileContainerStorage::locate(std::uint64_t position, std::int32_t& index, std::uint64_t& start) {
    index = 0;
    if (!isOpen()) return false;
    auto sizeOf = [&](std::int32_t k) { return isWritable() ? maxPartSize_ : getPartSize(k); };
    const std::uint64_t first = sizeOf(0);
    if (first == 0) return false;
    if (position < first) {
        start = 0;
        return true;
    }
    if (position == first && (isWritable() || partCount() >= 2)) {
        index = 1;
        start = first;
        return true;
    }
    std::uint64_t partStart = first;
    for (std::int32_t k = 1; k <= partCount(); ++k) {
        const std::uint64_t size = sizeOf(k);
        if (size == 0 || size > kNoLimit - partStart) return false;
        const std::uint64_t end = partStart + size;
        if (position < end) {
            index = k;
            start = partStart;
            return true;
        }
        if (position == end && (isWritable() || k + 1 < partCount())) {
            index = k + 1;
            start = end;
            return true;
        }
        partStart = end;
    }
    return false;
}

std::uint64_t FileContainerStorage::readLarge(void* buffer, std::uint64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (count > 0) {
        const std::uint64_t chunk = std::min(count, kChunk);
        const std::uint64_t got = read(out + total, chunk);
        total += got;
        if (got < chunk) break;
        count -= chunk;
    }
    return total;
}

std::uint64_t FileContainerStorage::writeLarge(const void* buffer, std::uint64_t count) {
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint64_t total = 0;
    while (count > 0) {
        const std::uint64_t chunk = std::min(count, kChunk);
        if (write(in + total, chunk) < chunk) return 0;
        total += chunk;
        count -= chunk;
    }
    return total;
}

bool FileContainerStorage::getItemPlacement(const tItemInfo& item, tItemPlacement& placement) {
    placement.partIndex = static_cast<std::uint32_t>(item.partIndex);
    const std::uint64_t before = getSizeBefore(item.partIndex);
    placement.offsetInPart = item.dataPosition >= before ? item.dataPosition - before : 0;
    placement.dataPosition = item.dataPosition;
    placement.dataLength = item.dataLength;
    const std::uint64_t partSize = getPartCapacity(item.partIndex);
    if (item.dataLength > partSize - std::min(partSize, placement.offsetInPart)) {
        std::int32_t index = 0;
        std::uint64_t start = 0;
        if (!locate(item.dataPosition, index, start)) return false;
        placement.partIndex = static_cast<std::uint32_t>(index);
        placement.offsetInPart = item.dataPosition - start;
    }
    return item.dataLength != 0;
}

void FileContainerStorage::readMetadata() {
    metadata_.clear();
    metadataFlags_ &= ~(HasName | HasPartInformation);
    PositionKeeper keeper(*this);
    if (partCount() > 0)
        doSeek(0, Begin);
    else
        setPartCount(1, false);
    tMetadataBlock block;
    std::uint64_t got = read(block.data(), block.size());
    while (got == block.size() && FCF::hasMetadataMarker(block.data())) {
        const std::uint32_t type = FCF::load32(block.data() + FCF::kTypeOffset);
        if (type == FCF::PartInformation) {
            metadataFlags_ |= HasPartInformation;
            metadata_.push_back(block);
            containerValue_ = FCF::load32(block.data() + FCF::kContainerValueOffset);
            setPartCount(boundedPartCount(FCF::load32(block.data() + FCF::kPartCountOffset)), false);
            got = read(block.data(), block.size());
            continue;
        }
        if (type == FCF::NameBlock) {
            metadataFlags_ |= HasName;
            metadata_.push_back(block);
            name_ = FCF::readName(block.data() + FCF::kNameOffset, FCF::kNameUnits);
        } else {
            metadataFlags_ |= HasOtherBlock;
        }
        if (const std::uint32_t payload = FCF::load32(block.data() + FCF::kPayloadLengthOffset)) {
            doSeek(payload, Current);
            if (!isGood()) break;
        }
        got = read(block.data(), block.size());
    }
}

bool FileContainerStorage::writeMetadata(std::int64_t containerValue, const String& name) {
    readMetadata();
    if (!isWritable()) return true;
    PositionKeeper keeper(*this);
    bool written = true;
    std::uint64_t position = 0;
    for (tMetadataBlock& block : metadata_) {
        if (FCF::load32(block.data() + FCF::kTypeOffset) != FCF::NameBlock) continue;
        if (!name.empty()) {
            FCF::storeName(block.data() + FCF::kNameOffset, FCF::kNameUnits, name);
            doSeek(static_cast<std::int64_t>(position), Begin);
            written = written && write(block.data(), block.size()) == block.size();
            name_ = name;
        }
        position += FCF::kMetadataSize + FCF::load32(block.data() + FCF::kPayloadLengthOffset);
    }
    if (containerValue >= 0) containerValue_ = static_cast<std::uint32_t>(containerValue);
    tMetadataBlock info;
    FCF::makePartInformationBlock(info.data(), containerValue_, static_cast<std::uint32_t>(std::max(partCount(), 1)));
    doSeek(static_cast<std::int64_t>(position), Begin);
    written = written && isGood() && write(info.data(), info.size()) == info.size();
    bool replaced = false;
    for (tMetadataBlock& block : metadata_) {
        if (FCF::load32(block.data() + FCF::kTypeOffset) != FCF::PartInformation) continue;
        block = info;
        replaced = true;
        break;
    }
    if (!replaced) metadata_.push_back(info);
    metadataFlags_ |= HasPartInformation;
    flush();
    return written;
}

bool FileContainerStorage::isContainer(const FilePath& path, std::vector<tMetadataBlock>& blocks) {
    FileStorage file;  // over the container file itself, without the path's sub-path
    if (!file.open(FilePath(path.getFullPath()), Read, FileStorage::None) || !file.isOpen()) return false;
    tMetadataBlock block;
    std::uint64_t got = file.read(block.data(), block.size());
    const std::size_t before = blocks.size();
    while (got == block.size() && FCF::hasMetadataMarker(block.data())) {
        blocks.push_back(block);
        if (const std::uint32_t payload = FCF::load32(block.data() + FCF::kPayloadLengthOffset)) {
            file.doSeek(payload, Current);
            if (!file.isGood()) return false;
        }
        got = file.read(block.data(), block.size());
    }
    if (blocks.size() > before) return true;
    file.doSeek(-static_cast<std::int64_t>(got), Current);
    std::uint8_t header[FCF::kLongRecord];
    if (file.read(header, FCF::kShortRecord) < FCF::kShortRecord) return false;
    if (FCF::load32(header) == 1 && file.read(header + FCF::kShortRecord, FCF::kLongRecord - FCF::kShortRecord) <
                                        FCF::kLongRecord - FCF::kShortRecord)
        return false;
    FCF::tTocHeader parsed;
    return FCF::readTocHeader(header, parsed);
}

bool FileContainerStorage::checkIntegrity() {
    if (!isOpen()) return false;
    PositionKeeper keeper(*this);
    bool result = true;
    if (tocs_.empty()) scanTocs();
    for (const tTocInfo& toc : tocs_) {
        FCF::tTocHeader header;
        header.version = toc.version;
        header.count = toc.count;
        header.hasIdMap = toc.hasIdMap;
        header.dataLength = toc.dataLength;
        FCF::tTocGeometry geometry;
        if (!FCF::tocGeometry(toc.headerPosition, FCF::recordSize(toc.version), header, geometry)) {
            result = false;
            continue;
        }
        for (std::uint64_t position : {toc.headerPosition, geometry.dataArea, geometry.nextHeader}) {
            doSeek(static_cast<std::int64_t>(position), Begin);
            if (!isGood()) {
                result = false;
                break;
            }
        }
    }
    return result;
}

bool FileContainerStorage::open(const FilePath& path, eOpenMode mode, std::uint64_t maxPartSize) {
    if (isOpen()) closeAll();
    setChild(nullptr);  // items of a container opened before do not stand in this one's way
    const auto effective = static_cast<eOpenMode>(mode | Read);
    if (effective & Write) maxPartSize_ = maxPartSize;
    const String& full = path.getFullPath();
    const String& subPath = path.getContainerPath();
    std::vector<tMetadataBlock> blocks;
    const bool detected = isContainer(path, blocks);
    const std::int64_t existingSize = fileSize(full);
    const bool exists = existingSize >= 0;

    if (!detected && !(effective & Write) && !exists) {
        fail(formatString(u"Error: open failed (new file: %1%, subpath: %2%).", full, subPath));
        folder_.clear();
        stem_.clear();
        extension_.clear();
        return false;
    }
    // Writing into a file that holds bytes but no container would overwrite them with the
    // container's metadata: such a file is never opened for writing.
    if (!detected && (effective & Write) && existingSize > 0)
        return fail(formatString(u"Error: open failed - open part (existing file: %1%).", full));

    mode_ = effective;
    setContainerPath(full);
    subPath_ = subPath;
    fileType_ = path.getFileType() ? path.getFileType() : catchAllType();
    std::int32_t slots = 1;
    if (detected) {
        metadata_ = blocks;
        if (const tMetadataBlock* info = partInformation(blocks))
            slots = boundedPartCount(FCF::load32(info->data() + FCF::kPartCountOffset));
    }
    setPartCount(slots, false);
    const char16_t* kind = detected ? u"existing" : u"new";

    if (detected && (!(effective & Write) || exists) && !checkIntegrity()) {
        fail(formatString(u"Error: open failed - integrity check (existing file: %1%).", full));
        closeAll();
        return false;
    }
    opening_ = true;
    const bool partOpened = openPart(0);
    opening_ = false;
    if (!partOpened) {
        fail(formatString(u"Error: open failed - open part (%1% file: %2%).", kind, full));
        closeAll();
        return false;
    }
    if (!subPath_.empty() && !openContentFromSubpath(subPath_, kHighestRevision)) {
        fail(formatString(u"Error: open failed - open subpath (%1% file: %2%, subpath: %3%).", kind, full, subPath));
        closeAll();
        return false;
    }
    state_ = Open;
    return true;
}

const FileContainerParser* FileContainerStorage::getInnermost() const {
    const FileContainerParser* parser = getChild();
    while (parser && parser->getChild()) parser = parser->getChild();
    return parser;
}

bool FileContainerStorage::subPathExists(const String& containerPath, const String& subPath) {
    FileContainerStorage storage;
    if (!storage.open(FilePath(containerPath), Read, kNoLimit)) return false;
    return storage.openContentFromSubpath(subPath, kHighestRevision);
}

std::uint64_t FileContainerStorage::itemSize(const FilePath& path) {
    FileContainerStorage storage;
    if (!storage.open(path, Read, kNoLimit)) return 0;
    const FileContainerParser* item = storage.getInnermost();
    return item ? item->getItem().dataLength : 0;
}

}  // namespace QV::GP
