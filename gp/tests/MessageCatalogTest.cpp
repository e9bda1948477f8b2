#include "QV/GP/MessageCatalog.h"

#include "QV/GP/MemoryStorage.h"

#include <gtest/gtest.h>

#include <boost/endian/conversion.hpp>

#include <cstring>
#include <vector>

using QV::GP::MemoryStorage;
using QV::GP::MessageCatalog;

namespace {

// A catalog in the GNU message-object layout: header, the two tables, then the texts.
std::vector<std::uint8_t> catalogBytes(const std::vector<std::pair<std::string, std::string>>& entries, bool bigEndian,
                                       std::uint32_t revision = 0) {
    std::vector<std::uint32_t> words;
    std::string texts;
    const std::uint32_t n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t originals = 28, translations = originals + 8 * n, textStart = translations + 8 * n;
    std::vector<std::uint32_t> idTable, strTable;
    for (auto& e : entries) {
        idTable.push_back(static_cast<std::uint32_t>(e.first.size()));
        idTable.push_back(textStart + static_cast<std::uint32_t>(texts.size()));
        texts += e.first + '\0';
    }
    for (auto& e : entries) {
        strTable.push_back(static_cast<std::uint32_t>(e.second.size()));
        strTable.push_back(textStart + static_cast<std::uint32_t>(texts.size()));
        texts += e.second + '\0';
    }
    words = {0x950412DE, revision, n, originals, translations, 0, 0};
    words.insert(words.end(), idTable.begin(), idTable.end());
    words.insert(words.end(), strTable.begin(), strTable.end());
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words) {
        std::uint32_t stored = bigEndian ? boost::endian::native_to_big(w) : boost::endian::native_to_little(w);
        auto* p = reinterpret_cast<const std::uint8_t*>(&stored);
        bytes.insert(bytes.end(), p, p + 4);
    }
    bytes.insert(bytes.end(), texts.begin(), texts.end());
    return bytes;
}

MessageCatalog parsed(const std::vector<std::uint8_t>& bytes) {
    MemoryStorage storage;
    storage.setBuffer(bytes.data(), bytes.size());
    MessageCatalog catalog;
    catalog.parse(storage);
    return catalog;
}

const std::vector<std::pair<std::string, std::string>> entries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Open", "\xC3\x96" "ffnen"},
    {"File", std::string("Datei\0Dateien", 13)},  // a plural entry: the first form remains
    {"Open", "Aufmachen"},       // a later entry replaces the earlier one
};

}  // namespace

TEST(MessageCatalogTest, BothByteOrdersGiveTheSameMap) {
    for (bool bigEndian : {false, true}) {
        MessageCatalog catalog = parsed(catalogBytes(entries, bigEndian));
        EXPECT_EQ(catalog.size(), 2u);
        EXPECT_EQ(catalog.lookup("Open"), "Aufmachen");
        EXPECT_EQ(catalog.lookup("File"), "Datei");
        EXPECT_EQ(catalog.lookup("Missing"), "Missing");
    }
}

TEST(MessageCatalogTest, ForeignOrDamagedCatalogs) {
    EXPECT_EQ(parsed(catalogBytes(entries, false, 1)).size(), 0u);  // another revision
    auto bytes = catalogBytes(entries, false);
    bytes[0] ^= 0xFF;
    EXPECT_EQ(parsed(bytes).size(), 0u);  // another magic number
    bytes = catalogBytes(entries, false);
    std::uint32_t far = 0x7FFFFFF0;
    std::memcpy(bytes.data() + 28 + 8 * 2 + 4, &far, 4);  // the third msgid points outside
    MessageCatalog partial = parsed(bytes);
    EXPECT_EQ(partial.size(), 1u);  // the entries before the damage stay
    EXPECT_EQ(partial.lookup("Open"), "\xC3\x96" "ffnen");
    bytes.resize(20);
    EXPECT_EQ(parsed(bytes).size(), 0u);  // truncated header
}

TEST(MessageCatalogTest, CatalogsComeFromLocaResourcesOfTheLanguage) {
    QV::GP::setUILanguage(GetModuleHandleW(nullptr), "DEU");
    MessageCatalog lib("lib");
    EXPECT_EQ(lib.lookup("Directory"), "Verzeichnis");
    MessageCatalog missing("application");
    EXPECT_EQ(missing.size(), 0u);
    QV::GP::setUILanguage(nullptr, nullptr);
    EXPECT_EQ(QV::GP::uiLanguage(), nullptr);
    MessageCatalog none("lib");
    EXPECT_EQ(none.size(), 0u);
    QV::GP::setUILanguage(nullptr, "fr-CA");
    EXPECT_STREQ(QV::GP::uiLanguage(), "fr-CA");  // an explicit code is kept as given
}
