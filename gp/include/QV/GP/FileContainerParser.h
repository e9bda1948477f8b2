#pragma once
// Finds items in a file container: the TOC blocks of a byte range, item lookup by name or id
// with a choice of revision, and one link of the chain of nested items that a container
// sub-path names. The container storage is its own top-level parser; every resolved segment of
// a sub-path adds a nested parser below it. Only the top-level parser looks items up: the
// lookups of this base class answer "not found".
#include "QV/GP/FileContainerFormat.h"
#include "QV/GP/String.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace QV::GP {

class FileContainerStorage;

class FileContainerParser {
public:
    static constexpr std::uint32_t kHighestRevision = 0xFFFFFFFF;

    struct tTocInfo {
        std::uint64_t headerPosition = 0;
        std::uint32_t count = 0;
        std::uint64_t dataLength = 0;
        bool hasIdMap = false;
        std::vector<FileContainerFormat::tIdPair> idMap;  // sorted by id
        std::uint32_t version = 0;
    };

    struct tItemInfo {
        String name;
        std::uint32_t id = 0;
        std::uint32_t revision = 0;
        std::uint64_t valueA = 0;
        std::uint64_t valueB = 0;
        std::int32_t partIndex = 0;
        std::uint64_t dataPosition = 0;
        std::uint64_t dataLength = 0;
        std::uint64_t tocPosition = 0;
    };

    using tMetadataBlock = std::array<std::uint8_t, FileContainerFormat::kMetadataSize>;
    // Where an item lies: its first byte's part and offset in that part, and its extent in the
    // container's stream.
    struct tItemPlacement {
        std::uint32_t partIndex = 0;
        std::uint64_t offsetInPart = 0;
        std::uint64_t dataPosition = 0;
        std::uint64_t dataLength = 0;
    };

    // A nested parser for an item found by its parent.
    FileContainerParser(FileContainerStorage* storage, FileContainerParser* parent, const tItemInfo& item);
    virtual ~FileContainerParser();
    FileContainerParser(const FileContainerParser&) = delete;
    FileContainerParser& operator=(const FileContainerParser&) = delete;

    virtual bool scanTocs();
    virtual bool findItemById(std::uint32_t id, std::uint32_t revision, tItemInfo& item);
    virtual bool findItemByName(const String& name, std::uint32_t revision, tItemInfo& item);
    virtual bool findItemByIdAndPlace(std::uint32_t id, std::uint32_t revision, tItemPlacement& placement);
    virtual bool findItemByNameAndPlace(const String& name, std::uint32_t revision, tItemPlacement& placement);
    virtual bool getParentSubPath(String& text);
    virtual bool appendSubPath(String& text);

    // Replaces the chain below this parser with child (may be null).
    void setChild(std::unique_ptr<FileContainerParser> child);
    FileContainerParser* getChild() const { return child_.get(); }
    FileContainerParser* getParent() const { return parent_; }
    const tItemInfo& getItem() const { return item_; }
    const std::vector<tTocInfo>& getTocs() const { return tocs_; }
    // Scans when the list is empty, then calls visit for every TOC.
    void forEachToc(const std::function<void(const tTocInfo&)>& visit);

protected:
    // The top-level parser: the container storage itself.
    explicit FileContainerParser(FileContainerStorage* storage);

    FileContainerStorage* storage_;
    FileContainerParser* parent_ = nullptr;
    std::unique_ptr<FileContainerParser> child_;
    tItemInfo item_;
    std::vector<tTocInfo> tocs_;
    std::vector<tMetadataBlock> metadata_;
};

}  // namespace QV::GP
