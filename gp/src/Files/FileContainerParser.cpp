#include "QV/GP/FileContainerParser.h"

#include "QV/GP/FileContainerStorage.h"

namespace QV::GP {

namespace {

constexpr std::uint64_t kWholeStream = 0x7FFFFFFFFFFFFFFFull;

}  // namespace

FileContainerParser::FileContainerParser(FileContainerStorage* storage) : storage_(storage) { item_.name = u"/\\/\\"; }

FileContainerParser::FileContainerParser(FileContainerStorage* storage, FileContainerParser* parent,
                                         const tItemInfo& item)
    : storage_(storage), parent_(parent), item_(item) {
    item_.partIndex = 0;
}

FileContainerParser::~FileContainerParser() = default;

bool FileContainerParser::scanTocs() {
    if (!parent_) return storage_->getAvailableTocsFromRange(tocs_, 0, kWholeStream);
    return storage_->getAvailableTocsFromRange(tocs_, item_.dataPosition, item_.dataLength);
}

bool FileContainerParser::findItemById(std::uint32_t, std::uint32_t, tItemInfo&) { return false; }

bool FileContainerParser::findItemByName(const String&, std::uint32_t, tItemInfo&) { return false; }

bool FileContainerParser::findItemByIdAndPlace(std::uint32_t, std::uint32_t, tItemPlacement&) { return false; }

bool FileContainerParser::findItemByNameAndPlace(const String&, std::uint32_t, tItemPlacement&) { return false; }

bool FileContainerParser::getParentSubPath(String& text) { return parent_ && parent_->appendSubPath(text); }

bool FileContainerParser::appendSubPath(String& text) {
    const std::size_t before = text.size();
    text += u'<';
    text += item_.name;
    for (const FileContainerParser* up = parent_; up; up = up->parent_) text.insert(0, u"<" + up->item_.name);
    return text.size() > before + 1;
}

void FileContainerParser::setChild(std::unique_ptr<FileContainerParser> child) {
    child_ = std::move(child);
    if (child_) child_->parent_ = this;
}

void FileContainerParser::forEachToc(const std::function<void(const tTocInfo&)>& visit) {
    if (tocs_.empty()) scanTocs();
    for (const tTocInfo& toc : tocs_) visit(toc);
}

}  // namespace QV::GP
