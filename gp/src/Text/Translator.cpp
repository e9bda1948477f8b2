#include "QV/GP/Translator.h"

#include "QV/GP/TextConversion.h"

namespace QV::GP {

const String& Translator::translate(const char* key) {
    auto [it, added] = cache_.try_emplace({key, key ? std::string(key) : std::string()});
    if (added) it->second = utf8ToWide(catalog_.lookup(key).c_str());
    return it->second;
}

Translator& Translator::lib() {
    static Translator translator("lib");
    return translator;
}

Translator& Translator::application() {
    static Translator translator("application");
    return translator;
}

}  // namespace QV::GP
