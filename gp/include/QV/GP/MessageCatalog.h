#pragma once
// Translation catalogs: GNU message objects (.mo) embedded as "LOCA" resources named after the
// domain and the user-interface language, and the process's user-interface language.
#include "QV/GP/IStorage.h"

#include <windows.h>

#include <map>
#include <string>

namespace QV::GP {

// Sets the module in which catalogs are looked up and the language code: an explicit code is
// kept as given (its first 15 characters); without one, a module selects the user's default
// language ("DEU", "SPA", "FRA", "ITA", "JPN", else "ENG") and no module selects no language.
void setUILanguage(HMODULE module, const char* code);
// The language code, or null while no language is set.
const char* uiLanguage();

class MessageCatalog {
public:
    // Filled from the resource "<domain>_<language>" when a language is set.
    explicit MessageCatalog(const char* domain);
    MessageCatalog() = default;

    // A missing resource leaves the catalog as it was; a null language names the resource after
    // the domain alone.
    void load(const char* domain, const char* language);
    // Adds the entries of a catalog's bytes; a damaged catalog adds those read before the damage.
    void parse(IStorage& storage);
    // The translation, or the key itself.
    std::string lookup(const char* key) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::map<std::string, std::string> entries_;
};

}  // namespace QV::GP
