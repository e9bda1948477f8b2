#include "QV/GP/Translator.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>

using QV::GP::Translator;

namespace {
const char openA[] = "Directory";
const char openB[] = "Directory";  // the same text in another constant
}  // namespace

TEST(TranslatorTest, TheUsersDefaultLanguageSelectsTheCatalog) {
    platform::testing::setUserDefaultLcid(0x0407);  // German
    QV::GP::setUILanguage(GetModuleHandleW(nullptr), "");
    EXPECT_STREQ(QV::GP::uiLanguage(), "DEU");
    Translator lib("lib");  // lib_DEU
    EXPECT_EQ(lib.translate(openA), u"Verzeichnis");
    EXPECT_EQ(lib.translate("Caf\xC3\xA9"), u"Caf\u00e9");  // absent: the key, from UTF-8
    platform::testing::resetSystemAnswers();
}

TEST(TranslatorTest, CachedByTheKeysAddressButNeverForAnotherText) {
    QV::GP::setUILanguage(GetModuleHandleW(nullptr), "DEU");
    Translator lib("lib");
    const QV::GP::String& a = lib.translate(openA);
    EXPECT_EQ(&lib.translate(openA), &a);  // the same constant: the same string object
    EXPECT_NE(&lib.translate(openB), &a);  // equal text in another constant: its own entry
    EXPECT_EQ(lib.translate(openB), a);

    char buffer[16];
    std::strcpy(buffer, "Directory");
    const QV::GP::String& first = lib.translate(buffer);
    std::strcpy(buffer, "Quorvane");  // the buffer is reused for another key
    EXPECT_EQ(lib.translate(buffer), u"Quorvane GmbH");
    EXPECT_EQ(first, u"Verzeichnis");  // an earlier reference keeps its text
}

TEST(TranslatorTest, WithoutALanguageEveryKeyIsItsOwnText) {
    QV::GP::setUILanguage(nullptr, nullptr);
    Translator lib("lib");
    EXPECT_EQ(lib.translate(openA), u"Directory");
}
