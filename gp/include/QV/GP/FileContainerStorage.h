#pragma once
// A file container opened as one storage over its part files, and at the same time the
// container's top-level parser. Opening a path with a container sub-path ("file<name" or
// "file<<id>") resolves it to an item; FileContainerItemStorage then shows that item's bytes.
//
// The container's files are outside input: every count, offset and length read from them is
// checked before it is used. Failures are false results; worded failure texts are composed for
// diagnosis only (getLastFailure) and never shown or logged.
#include "QV/GP/FileContainerParser.h"
#include "QV/GP/FilePath.h"
#include "QV/GP/FileStorage.h"
#include "QV/GP/MultiPartStorage.h"

#include <cstdint>
#include <vector>

namespace QV::GP {

class FileType;

class FileContainerStorage : public MultiPartStorage<FileStorage>, public FileContainerParser {
public:
    enum eMetadataFlags : std::uint32_t { HasName = 1, HasPartInformation = 2, HasOtherBlock = 4 };

    explicit FileContainerStorage(FileStorage::eLock lock = FileStorage::None);
    ~FileContainerStorage() override;

    bool isOpen() const override { return !stem_.empty(); }
    bool openPart(std::int32_t index) override;
    void closeAll() override;
    void flush() override;
    bool locate(std::uint64_t position, std::int32_t& index, std::uint64_t& start) override;
    std::uint64_t getPartSize(std::int32_t index) override;

    virtual bool open(const FilePath& path, eOpenMode mode, std::uint64_t maxPartSize);
    virtual std::uint64_t readLarge(void* buffer, std::uint64_t count);
    virtual std::uint64_t writeLarge(const void* buffer, std::uint64_t count);
    virtual String getPartName(std::int32_t index) const;
    virtual bool getItemPlacement(const tItemInfo& item, tItemPlacement& placement);

    // The top-level lookups.
    bool findItemById(std::uint32_t id, std::uint32_t revision, tItemInfo& item) override;
    bool findItemByName(const String& name, std::uint32_t revision, tItemInfo& item) override;
    bool findItemByIdAndPlace(std::uint32_t id, std::uint32_t revision, tItemPlacement& placement) override;
    bool findItemByNameAndPlace(const String& name, std::uint32_t revision, tItemPlacement& placement) override;

    String getPartFileName(std::int32_t index) const { return folder_ + getPartName(index); }
    void setContainerPath(const String& fullPath);
    void readMetadata();
    // containerValue -1 keeps the stored value; an empty name keeps the stored names.
    bool writeMetadata(std::int64_t containerValue, const String& name);
    bool checkIntegrity();
    bool getAvailableTocsFromRange(std::vector<tTocInfo>& list, std::uint64_t rangeOffset, std::uint64_t rangeLength);
    bool openContentFromSubpath(const String& subPath, std::uint32_t revision);

    static bool isContainer(const FilePath& path, std::vector<tMetadataBlock>& blocks);
    static bool subPathExists(const String& containerPath, const String& subPath);
    // The data length of the item a path with a container sub-path names; 0 when there is none.
    static std::uint64_t itemSize(const FilePath& path);

    // The innermost parser of the resolved chain, or null without a chain.
    const FileContainerParser* getInnermost() const;
    const String& getSubPath() const { return subPath_; }
    const String& getName() const { return name_; }
    std::uint32_t getContainerValue() const { return containerValue_; }
    std::uint32_t getMetadataFlags() const { return metadataFlags_; }
    const std::vector<tMetadataBlock>& getMetadataBlocks() const { return metadata_; }
    // The last failure text composed, for diagnosis.
    const String& getLastFailure() const { return lastFailure_; }

private:
    class PositionKeeper;
    struct tCandidate;

    bool findItem(const String* name, std::uint32_t id, std::uint32_t revision, tItemInfo& item);
    bool readRecord(std::uint8_t* record, std::uint32_t size);
    bool fail(const String& text);
    std::int32_t boundedPartCount(std::uint32_t declared) const;
    bool partFileHasBytes(std::int32_t index) const;

    String folder_;
    String stem_;
    String extension_;
    String subPath_;
    const FileType* fileType_ = nullptr;
    std::uint32_t containerValue_ = 0;
    String name_;
    std::uint32_t metadataFlags_ = 0;
    FileStorage::eLock lock_;
    bool opening_ = false;  // open may create part 0
    String lastFailure_;
};

}  // namespace QV::GP
