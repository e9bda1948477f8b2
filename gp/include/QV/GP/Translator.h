#pragma once
// One domain's translator: texts written in the code in English, translated through the
// domain's catalog and cached. The cache is keyed by the key's address, as keys are the
// program's string constants; a key buffer reused for another text gets its own entry, so a
// translation never belongs to a text other than its key's.
#include "QV/GP/MessageCatalog.h"
#include "QV/GP/String.h"

#include <map>
#include <string>
#include <utility>

namespace QV::GP {

class Translator {
public:
    explicit Translator(const char* domain) : catalog_(domain) {}

    // The reference stays valid for the translator's lifetime.
    const String& translate(const char* key);

    static Translator& lib();
    static Translator& application();

private:
    MessageCatalog catalog_;
    std::map<std::pair<const char*, std::string>, String> cache_;
};

}  // namespace QV::GP
