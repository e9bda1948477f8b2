// Opening and closing a font on the process's font manager.
#include "QV/UIA/Font.h"

#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"

namespace QV::UIA {

Font::~Font() { close(); }

bool Font::useManager(const FontDescription& description) {
    manager_ = description.fontManager ? description.fontManager : &FontManager::instance();
    if (!manager_->isFreeTypeOpen()) manager_->initFreeType();
    return true;
}

bool Font::openResource(const FontDescription& description) {
    if (isOpen() || description.resourceId == 0) return false;
    useManager(description);
    size_ = manager_->openResourceFace(description.resourceId, description.size);
    return size_ != nullptr;
}

bool Font::openStream(GP::Stream& stream, const FontDescription& description) {
    if (isOpen()) return false;
    useManager(description);
    size_ = manager_->openStreamFace(stream, description, description.size);
    return size_ != nullptr;
}

void Font::close() {
    if (!isOpen()) return;
    manager_->releaseSize(size_);
    size_ = nullptr;
}

std::int32_t Font::getLineHeight() const { return size_ ? size_->lineHeight : 10; }

std::int32_t Font::getAscent() const { return size_ ? size_->ascent : 0; }

const Glyph* Font::getGlyph(std::uint32_t character) const {
    return size_ ? manager_->getGlyph(*size_, character) : nullptr;
}

}  // namespace QV::UIA
