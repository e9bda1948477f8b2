#include "Files/LibText.h"

#include <map>
#include <string>

namespace QV::GP::DETAIL {

const String& libText(const char* key) {
    static std::map<const char*, String> texts;
    auto [it, added] = texts.try_emplace(key);
    if (added) it->second.assign(key, key + std::char_traits<char>::length(key));
    return it->second;
}

}  // namespace QV::GP::DETAIL
