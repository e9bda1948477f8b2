#include "QV/GP/MessageCatalog.h"

#include "QV/GP/ResourceStream.h"

#include <boost/endian/conversion.hpp>

#include <cstring>
#include <vector>

namespace QV::GP {

namespace {

struct tLanguageState {
    HMODULE module = nullptr;
    char code[16] = {};  // first byte: 0 never set, 1 no language, else the code
};

tLanguageState& languageState() {
    static tLanguageState state;
    return state;
}

constexpr std::uint32_t magic = 0x950412DE;
// Catalogs are a few hundred kilobytes at most; a bigger one is not read into memory.
constexpr std::int64_t kMaxCatalogBytes = 64 << 20;

// The catalog's bytes with its byte order: numbers and texts are read only inside them.
class CatalogBytes {
public:
    explicit CatalogBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool number(std::uint64_t offset, std::uint32_t& value) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) return false;
        std::memcpy(&value, bytes_.data() + offset, 4);
        if (swapped_) value = boost::endian::endian_reverse(value);
        return true;
    }
    // The text of length bytes at offset, up to its first zero byte.
    bool text(std::uint32_t length, std::uint32_t offset, std::string& out) const {
        if (offset > bytes_.size() || bytes_.size() - offset < length) return false;
        const char* start = reinterpret_cast<const char*>(bytes_.data() + offset);
        out.assign(start, ::strnlen(start, length));
        return true;
    }
    void setSwapped(bool swapped) { swapped_ = swapped; }

private:
    std::vector<std::uint8_t> bytes_;
    bool swapped_ = false;
};

std::vector<std::uint8_t> readAll(IStorage& storage) {
    storage.doSeek(0, IStorage::Begin);
    const std::int64_t size = remainingSize(storage);
    if (size <= 0 || size > kMaxCatalogBytes) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (storage.read(bytes.data(), bytes.size()) != bytes.size()) return {};
    return bytes;
}

}  // namespace

void setUILanguage(HMODULE module, const char* code) {
    tLanguageState& state = languageState();
    state.module = module;
    std::memset(state.code, 0, sizeof state.code);
    if (code && *code) {
        std::strncpy(state.code, code, sizeof state.code - 1);
        return;
    }
    if (!module) {
        state.code[0] = 1;
        return;
    }
    const char* chosen;
    switch (PRIMARYLANGID(GetUserDefaultLangID())) {
    case LANG_GERMAN: chosen = "DEU"; break;
    case LANG_SPANISH: chosen = "SPA"; break;
    case LANG_FRENCH: chosen = "FRA"; break;
    case LANG_ITALIAN: chosen = "ITA"; break;
    case LANG_JAPANESE: chosen = "JPN"; break;
    default: chosen = "ENG"; break;
    }
    std::strcpy(state.code, chosen);
}

const char* uiLanguage() {
    const char* code = languageState().code;
    return code[0] == 0 || code[0] == 1 ? nullptr : code;
}

MessageCatalog::MessageCatalog(const char* domain) {
    if (const char* language = uiLanguage()) load(domain, language);
}

void MessageCatalog::load(const char* domain, const char* language) {
    std::string name = domain ? domain : "";
    if (language) name += std::string("_") + language;
    ResourceStream stream;
    if (!stream.open(languageState().module, name.c_str(), "LOCA")) return;
    parse(*stream.getStorage());
}

void MessageCatalog::parse(IStorage& storage) {
    CatalogBytes catalog(readAll(storage));
    std::uint32_t word;
    if (!catalog.number(0, word)) return;
    if (word == boost::endian::endian_reverse(magic))
        catalog.setSwapped(true);
    else if (word != magic)
        return;
    std::uint32_t revision, count, originals, translations;
    if (!catalog.number(4, revision) || revision != 0) return;
    if (!catalog.number(8, count) || !catalog.number(12, originals) || !catalog.number(16, translations)) return;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t idLength, idOffset, strLength, strOffset;
        if (!catalog.number(originals + 8 * i, idLength)) return;
        if (idLength == 0) continue;  // the header entry
        std::string id, str;
        if (!catalog.number(originals + 8 * i + 4, idOffset) || !catalog.text(idLength, idOffset, id) ||
            !catalog.number(translations + 8 * i, strLength) || !catalog.number(translations + 8 * i + 4, strOffset) ||
            !catalog.text(strLength, strOffset, str))
            return;  // damaged from here on: keep what was read
        entries_[id] = str;
    }
}

std::string MessageCatalog::lookup(const char* key) const {
    if (!key) return std::string();
    auto it = entries_.find(key);
    return it == entries_.end() ? std::string(key) : it->second;
}

}  // namespace QV::GP
